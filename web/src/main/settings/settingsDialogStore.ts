import { create } from "zustand";
import { appInfo, autostart, invoke, relaunch, updater } from "../../bridge";
import { lookupText } from "../../shared/i18n";
import type { SettingsReply } from "../store";
import { notify } from "../toast";

export interface SettingsSnapshot {
  stt_engine: string;
  history_retention: string;
  post_process: boolean;
  translate_to: string | null;
}

const DEFAULT_SNAPSHOT: SettingsSnapshot = {
  stt_engine: "doubao",
  history_retention: "7d",
  post_process: false,
  translate_to: null,
};

function failureText(error: unknown): string | undefined {
  if (typeof error === "string") return error || undefined;
  if (error instanceof Error) return error.message || undefined;
  return undefined;
}

export function snapshotFrom(reply: Partial<SettingsReply> | null | undefined): SettingsSnapshot {
  const r = reply ?? {};
  return {
    stt_engine: typeof r.stt_engine === "string" ? r.stt_engine : DEFAULT_SNAPSHOT.stt_engine,
    history_retention: typeof r.history_retention === "string" ? r.history_retention : DEFAULT_SNAPSHOT.history_retention,
    post_process: typeof r.post_process === "boolean" ? r.post_process : DEFAULT_SNAPSHOT.post_process,
    translate_to: typeof r.translate_to === "string" ? r.translate_to : DEFAULT_SNAPSHOT.translate_to,
  };
}

interface SettingsDialogState {
  autostartEnabled: boolean;
  appVersion: string;
  updateState: "idle" | "checking";
  snapshot: SettingsSnapshot;
  // The two menus keep their own value, following the snapshot when it changes.
  retention: string;
  engine: string;
  retentionBusy: boolean;
  engineBusy: boolean;
  refresh(): void;
  setAutostart(on: boolean): Promise<void>;
  setPostProcess(on: boolean): Promise<void>;
  chooseRetention(value: string): Promise<void>;
  chooseEngine(value: string): Promise<void>;
  chooseTranslation(value: string | null): Promise<void>;
  checkForUpdate(): Promise<void>;
}

const ignore = () => {};

export const initialSettingsDialogState = () => ({
  autostartEnabled: false,
  appVersion: "",
  updateState: "idle" as const,
  snapshot: { ...DEFAULT_SNAPSHOT },
  retention: DEFAULT_SNAPSHOT.history_retention,
  engine: DEFAULT_SNAPSHOT.stt_engine,
  retentionBusy: false,
  engineBusy: false,
});

export const settingsDialogStore = create<SettingsDialogState>()((set, get) => ({
  ...initialSettingsDialogState(),

  refresh: () => {
    autostart.isEnabled().then((on) => set({ autostartEnabled: Boolean(on) }), ignore);
    appInfo.getVersion().then((v) => set({ appVersion: String(v) }), ignore);
    invoke<SettingsReply>("get_settings").then((reply) => {
      const next = snapshotFrom(reply);
      const prev = get().snapshot;
      set({
        snapshot: next,
        ...(next.history_retention !== prev.history_retention ? { retention: next.history_retention } : {}),
        ...(next.stt_engine !== prev.stt_engine ? { engine: next.stt_engine } : {}),
      });
    }, ignore);
  },

  setAutostart: async (on) => {
    try {
      await (on ? autostart.enable() : autostart.disable());
      set({ autostartEnabled: on });
    } catch {
      // The switch keeps showing the state that the service last reported.
    }
  },

  setPostProcess: async (on) => {
    try {
      await invoke("set_post_process", { enabled: on });
      set((s) => ({ snapshot: { ...s.snapshot, post_process: on } }));
    } catch {
      // The switch stays as it was.
    }
  },

  chooseRetention: async (value) => {
    const s = get();
    if (value === s.retention || s.retentionBusy) return;
    set({ retentionBusy: true });
    try {
      await invoke("set_history_retention", { retention: value });
      set({ retention: value });
    } catch {
      // The menu keeps its value.
    } finally {
      set({ retentionBusy: false });
    }
  },

  chooseEngine: async (value) => {
    const s = get();
    if (value === s.engine || s.engineBusy) return;
    set({ engineBusy: true });
    try {
      await invoke("set_stt_engine", { engine: value });
      set({ engine: value });
    } catch (e) {
      console.error("Failed to set STT engine:", e);
    } finally {
      set({ engineBusy: false });
    }
  },

  chooseTranslation: async (value) => {
    try {
      await invoke("set_translate_to", { lang: value });
      set((s) => ({ snapshot: { ...s.snapshot, translate_to: value } }));
    } catch {
      // The menu stays as it was.
    }
  },

  checkForUpdate: async () => {
    if (get().updateState === "checking") return;
    set({ updateState: "checking" });
    try {
      const update = await updater.check();
      if (update) {
        await updater.downloadAndInstall();
        // The restart ends this page; the button keeps reading "Checking…".
        await relaunch();
        return;
      }
      notify.success(lookupText("settings.about.upToDate"));
    } catch (e) {
      console.error("Update failed:", e);
      // The reason goes under the title: "managed by the system's package manager" tells the
      // user where to update instead, an unreachable endpoint that the network is down.
      notify.error(lookupText("settings.about.updateError"), failureText(e));
    }
    set({ updateState: "idle" });
  },
}));
