import { useSyncExternalStore } from "react";

// Whether the page's window is on screen. The webview reports a hidden or minimised window as
// a hidden document, so work that only feeds the screen can stop while nobody sees it.
export function pageVisible(): boolean {
  return document.visibilityState !== "hidden";
}

function onVisibilityChange(handler: () => void): () => void {
  document.addEventListener("visibilitychange", handler);
  return () => document.removeEventListener("visibilitychange", handler);
}

export function usePageVisible(): boolean {
  return useSyncExternalStore(onVisibilityChange, pageVisible);
}
