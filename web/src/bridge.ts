// The one place where the pages reach the native side. The window shell
// injects `window.quillon` into every page it serves; nothing else in the
// pages touches it, so tests can swap in a fake by setting the global.

export type Unlisten = () => void;

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

export interface DownloadEvent {
  event: "Started" | "Progress" | "Finished";
  data?: unknown;
}

export interface QuillonPageApi {
  invoke(command: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten | Promise<Unlisten>;
  app: { getName(): Promise<string>; getVersion(): Promise<string> };
  window: {
    label: string;
    minimize(): Promise<void>;
    hide(): Promise<void>;
    show(): Promise<void>;
    close(): Promise<void>;
    setShadow(on: boolean): Promise<void>;
    startDragging(): Promise<void>;
    onFocusChanged(handler: (focused: boolean) => void): Unlisten;
  };
  autostart: { isEnabled(): Promise<boolean>; enable(): Promise<void>; disable(): Promise<void> };
  updater: {
    check(): Promise<UpdateInfo | null>;
    downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void>;
  };
  process: { relaunch(): Promise<void> };
}

declare global {
  interface Window {
    quillon?: QuillonPageApi;
  }
}

function api(): QuillonPageApi {
  const injected = window.quillon;
  if (!injected) throw new Error("The Quillon page interface is not available");
  return injected;
}

// Rejections carry the command's error text; anything else thrown on the way
// (a missing page interface) is turned into text as well so callers can show it.
export async function invoke<T = unknown>(command: string, args?: object): Promise<T> {
  try {
    return (await api().invoke(command, args)) as T;
  } catch (e) {
    throw errorText(e);
  }
}

export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

// Registration is awaited by start-up so that failures are seen there; the
// shell may hand the unlisten function back directly or as a promise.
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return await api().listen(event, handler as (payload: unknown) => void);
}

export const appInfo = {
  getName: () => api().app.getName(),
  getVersion: () => api().app.getVersion(),
};

export const currentWindow = {
  label: () => window.quillon?.window.label ?? "",
  minimize: () => api().window.minimize(),
  hide: () => api().window.hide(),
  show: () => api().window.show(),
  setShadow: (on: boolean) => api().window.setShadow(on),
  onFocusChanged: (handler: (focused: boolean) => void): Unlisten => api().window.onFocusChanged(handler),
};

export const autostart = {
  isEnabled: () => api().autostart.isEnabled(),
  enable: () => api().autostart.enable(),
  disable: () => api().autostart.disable(),
};

export const updater = {
  check: () => api().updater.check(),
  downloadAndInstall: (onEvent?: (e: DownloadEvent) => void) => api().updater.downloadAndInstall(onEvent),
};

export const relaunch = () => api().process.relaunch();
