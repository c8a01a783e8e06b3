export const WORD_LIMIT = 100;
const MAX_CHARACTERS = 50;
const MAX_PARTS = 5;

// Characters are UTF-16 code units, as the page's own text length counts them.
export function isValidWord(word: string): boolean {
  if (word.length === 0 || word.length > MAX_CHARACTERS) return false;
  return word.split(/\s+/).filter((part) => part.length > 0).length <= MAX_PARTS;
}

export const sameWord = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

// Stored words: trimmed, invalid ones dropped, later repeats dropped keeping
// the first spelling. The list is not cut to the limit.
export function cleanStoredWords(stored: unknown): string[] {
  if (!Array.isArray(stored)) return [];
  const words: string[] = [];
  for (const raw of stored) {
    if (typeof raw !== "string") continue;
    const word = raw.trim();
    if (!isValidWord(word)) continue;
    if (words.some((w) => sameWord(w, word))) continue;
    words.push(word);
  }
  return words;
}

export interface Candidate {
  text: string;
  duplicate: boolean;
  full: boolean;
  canAdd: boolean;
}

export function candidateFor(input: string, words: readonly string[], busy: boolean): Candidate {
  const text = input.trim();
  const duplicate = text.length > 0 && words.some((w) => sameWord(w, text));
  const full = words.length >= WORD_LIMIT;
  const canAdd = text.length > 0 && isValidWord(text) && !duplicate && !full && !busy;
  return { text, duplicate, full, canAdd };
}

export function counterTone(count: number): "full" | "warning" | "normal" {
  if (count >= WORD_LIMIT) return "full";
  if (count >= 80) return "warning";
  return "normal";
}

export function matchingWords(words: readonly string[], search: string): readonly string[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return words;
  return words.filter((w) => w.toLowerCase().includes(needle));
}
