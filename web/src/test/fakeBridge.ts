import { vi } from "vitest";
import type { QuillonPageApi } from "../bridge";

type Handler = (payload: unknown) => void;

// A stand-in for the page interface that the window shell injects.
export function installFakeBridge(commands: Record<string, (args?: any) => unknown> = {}) {
  const listeners = new Map<string, Set<Handler>>();
  const focusHandlers = new Set<(focused: boolean) => void>();
  const calls: { command: string; args?: object }[] = [];
  const api: QuillonPageApi = {
    invoke: vi.fn(async (command: string, args?: object) => {
      calls.push({ command, args });
      const body = commands[command];
      if (!body) throw `Command ${command} not found`;
      return await body(args);
    }),
    listen: vi.fn(async (event: string, handler: Handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    }),
    app: { getName: async () => "Quillon", getVersion: async () => "0.2.9" },
    window: {
      label: "main",
      minimize: vi.fn(async () => {}),
      hide: vi.fn(async () => {}),
      show: vi.fn(async () => {}),
      close: vi.fn(async () => {}),
      setShadow: vi.fn(async () => {}),
      startDragging: vi.fn(async () => {}),
      onFocusChanged: (handler) => {
        focusHandlers.add(handler);
        return () => focusHandlers.delete(handler);
      },
    },
    autostart: { isEnabled: vi.fn(async () => false), enable: vi.fn(async () => {}), disable: vi.fn(async () => {}) },
    updater: { check: vi.fn(async () => null), downloadAndInstall: vi.fn(async () => {}) },
    process: { relaunch: vi.fn(async () => {}) },
  };
  window.quillon = api;
  return {
    api,
    calls,
    emit(event: string, payload?: unknown) {
      listeners.get(event)?.forEach((h) => h(payload));
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
    focus(focused: boolean) {
      focusHandlers.forEach((h) => h(focused));
    },
  };
}
