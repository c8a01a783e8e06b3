import { vi } from "vitest";

type ChangeListener = (e: MediaQueryListEvent) => void;

// jsdom has no matchMedia; this one reports a scheme that tests can switch.
export function fakeColourScheme(dark: boolean) {
  const listeners = new Set<ChangeListener>();
  const state = { dark };
  window.matchMedia = vi.fn((query: string) => ({
    get matches() {
      return query.includes("dark") && state.dark;
    },
    media: query,
    addEventListener: (_: string, l: ChangeListener) => listeners.add(l),
    removeEventListener: (_: string, l: ChangeListener) => listeners.delete(l),
  })) as unknown as typeof window.matchMedia;
  return {
    switchTo(next: boolean) {
      state.dark = next;
      listeners.forEach((l) => l({ matches: next } as MediaQueryListEvent));
    },
  };
}
