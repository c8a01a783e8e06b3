import { create } from "zustand";
import { invoke } from "../bridge";
import { applyTheme, storedTheme, type Theme } from "../shared/theme";
import { notify } from "./toast";

export interface UserRecord {
  name: string;
  phone?: string;
  image?: string;
}

export interface UsageStats {
  totalTranscriptions: number;
  todayTranscriptions: number;
  todayDay: number;
  totalCharacters: number;
  totalDurationSecs: number;
}

export type WsStatus = "connecting" | "connected" | "failed" | string;

// The part of settings.json that the main window reads.
export interface SettingsReply {
  hotkey: string;
  prompt_words?: string[];
  audio_device?: string | null;
  stt_engine?: string;
  history_retention?: string;
  user_name?: string | null;
  user_phone?: string | null;
  user_image?: string | null;
  post_process?: boolean;
  translate_to?: string | null;
}

interface UserInfoReply {
  name: string;
  email: string;
  image?: string | null;
}

export interface AppState {
  hotkey: string;
  user: UserRecord | null;
  usageStats: UsageStats;
  vocabSyncTick: number;
  wsStatus: WsStatus;
  theme: Theme;
  setHotkey(hotkey: string): void;
  setUser(user: UserRecord | null): void;
  bumpVocabSyncTick(): void;
  setWsStatus(status: WsStatus): void;
  setTheme(theme: Theme): void;
  loadSettings(): Promise<void>;
  loadUsageStats(): Promise<void>;
  loadUserInfo(): Promise<void>;
}

// As the settings record's default; the pages show whatever the record says.
export const DEFAULT_HOTKEY = "Ctrl+Alt+Space";

export const emptyUsage = (): UsageStats => ({
  totalTranscriptions: 0,
  todayTranscriptions: 0,
  todayDay: 0,
  totalCharacters: 0,
  totalDurationSecs: 0,
});

const nonEmpty = (v: unknown): v is string => typeof v === "string" && v.length > 0;

export function userFromSettings(s: SettingsReply): UserRecord | null {
  if (!nonEmpty(s.user_name) && !nonEmpty(s.user_phone)) return null;
  const user: UserRecord = { name: (s.user_name ?? s.user_phone) as string };
  if (s.user_phone != null) user.phone = s.user_phone;
  if (s.user_image != null) user.image = s.user_image;
  return user;
}

export function userFromInfo(info: UserInfoReply): UserRecord {
  const user: UserRecord = { name: info.name, phone: info.email };
  if (nonEmpty(info.image)) user.image = info.image;
  return user;
}

export const initialAppState = () => ({
  hotkey: DEFAULT_HOTKEY,
  user: null as UserRecord | null,
  usageStats: emptyUsage(),
  vocabSyncTick: 0,
  wsStatus: "connecting" as WsStatus,
  theme: storedTheme(),
});

export const appStore = create<AppState>()((set, get) => ({
  ...initialAppState(),
  setHotkey: (hotkey) => set({ hotkey }),
  setUser: (user) => set({ user }),
  bumpVocabSyncTick: () => set((s) => ({ vocabSyncTick: s.vocabSyncTick + 1 })),
  // The service repeats its status (each reply of get_ws_status, each reconnection attempt); an
  // unchanged one wakes no part of the page.
  setWsStatus: (wsStatus) => {
    if (get().wsStatus !== wsStatus) set({ wsStatus });
  },
  setTheme: (theme) => {
    applyTheme(theme);
    set({ theme });
  },
  // The store's loaders catch their own failures so that start-up goes on.
  loadSettings: async () => {
    try {
      const settings = await invoke<SettingsReply>("get_settings");
      set({ hotkey: settings.hotkey, user: userFromSettings(settings) });
    } catch (e) {
      console.error("Failed to load settings:", e);
      notify.error("Failed to load settings");
    }
  },
  loadUsageStats: async () => {
    try {
      const usageStats = await invoke<UsageStats>("get_usage");
      set({ usageStats });
    } catch (e) {
      console.error("Failed to load usage stats:", e);
    }
  },
  loadUserInfo: async () => {
    const signedIn = get().user !== null;
    try {
      const info = await invoke<UserInfoReply>("get_user_info");
      // A sign-out while the request was on its way wins: the account is gone.
      if (signedIn && get().user === null) return;
      set({ user: userFromInfo(info) });
    } catch {
      // An expired sign-in or no network: the record from the settings stays.
    }
  },
}));

export const useAppStore = appStore;
