export function HistoryPage() {
  return <div className="page-content" />;
}
