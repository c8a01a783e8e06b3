import { useSyncExternalStore } from "react";
import { onSystemSchemeChange, systemPrefersDark } from "./theme";

// A few details follow the platform's colour scheme whatever the theme.
export function useSystemDark(): boolean {
  return useSyncExternalStore(onSystemSchemeChange, systemPrefersDark);
}
