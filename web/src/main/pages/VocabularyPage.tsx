export function VocabularyPage() {
  return <div className="page-content" />;
}
