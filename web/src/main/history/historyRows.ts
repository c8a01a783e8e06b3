export interface HistoryEntry {
  id: number;
  text: string;
  durationSecs: number;
  createdAt: number;
}

// The platform's locale, not the page's text language, decides the date's form.
export function formatRowDate(createdAt: number, locale?: string): string {
  return new Intl.DateTimeFormat(locale, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" }).format(
    new Date(createdAt * 1000),
  );
}

// Rounded once, so 119.6 s reads "2m 0s" rather than "1m 60s".
export function formatRowDuration(durationSecs: number): string {
  const total = Math.round(durationSecs);
  if (durationSecs < 60) return `${total}s`;
  return `${Math.floor(total / 60)}m ${total % 60}s`;
}

export function matchingEntries(entries: readonly HistoryEntry[], search: string): readonly HistoryEntry[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return entries;
  return entries.filter((e) => e.text.toLowerCase().includes(needle));
}

// The last successful load, kept while the main window's page lives so a
// new visit shows it at once.
let remembered: HistoryEntry[] = [];
export const rememberedHistory = {
  get: () => remembered,
  set: (entries: HistoryEntry[]) => {
    remembered = entries;
  },
};
