import { useSyncExternalStore } from "react";
import { en, zh, type TextTree } from "./texts";

const tables: Record<string, TextTree> = { en, zh };

let current = "en";
const subscribers = new Set<() => void>();

function find(tree: TextTree | undefined, key: string): string | undefined {
  let node: string | TextTree | undefined = tree;
  for (const part of key.split(".")) {
    if (node === undefined || typeof node === "string" || !Object.prototype.hasOwnProperty.call(node, part)) {
      return undefined;
    }
    node = node[part];
  }
  return typeof node === "string" ? node : undefined;
}

export type TextValues = Record<string, string | number>;

// Values are inserted as plain text; React escapes them when drawn, so a
// query such as "<b>" shows literally.
export function lookupText(key: string, values?: TextValues): string {
  const text = find(tables[current], key) ?? find(en, key) ?? key;
  if (!values) return text;
  return text.replace(/\{\{\s*(\w+)\s*\}\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

export function setLanguage(lang: string): void {
  if (lang === current) return;
  current = lang;
  subscribers.forEach((notify) => notify());
}

export function currentLanguage(): string {
  return current;
}

// A stored value other than "en" and "zh" is kept as the language; the
// lookup falls back to English for it.
export function initLanguageFromStorage(): void {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem("ui_lang");
  } catch {
    stored = null;
  }
  current = stored ?? "en";
}

function subscribe(notify: () => void): () => void {
  subscribers.add(notify);
  return () => subscribers.delete(notify);
}

// Components call this so they are drawn again when the language changes.
export function useLanguage(): string {
  return useSyncExternalStore(subscribe, currentLanguage);
}
