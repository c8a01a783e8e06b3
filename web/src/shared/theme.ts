export type Theme = "system" | "light" | "dark";

const darkQuery = "(prefers-color-scheme: dark)";

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(darkQuery).matches;
}

export function storedTheme(): Theme {
  let value: string | null = null;
  try {
    value = localStorage.getItem("theme");
  } catch {
    value = null;
  }
  return value === "light" || value === "dark" || value === "system" ? value : "system";
}

export function setDarkClass(dark: boolean): void {
  document.documentElement.classList.toggle("dark", dark);
}

export function applyTheme(theme: Theme): void {
  setDarkClass(theme === "dark" || (theme === "system" && systemPrefersDark()));
  try {
    localStorage.setItem("theme", theme);
  } catch {
    // Storage can be unavailable (private mode); the look still applies.
  }
}

// Calls back with the new darkness whenever the platform's colour scheme changes.
export function onSystemSchemeChange(handler: (dark: boolean) => void): () => void {
  if (typeof window.matchMedia !== "function") return () => {};
  const query = window.matchMedia(darkQuery);
  const listener = (e: MediaQueryListEvent) => handler(e.matches);
  query.addEventListener("change", listener);
  return () => query.removeEventListener("change", listener);
}
