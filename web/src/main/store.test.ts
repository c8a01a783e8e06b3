import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { fakeColourScheme } from "../test/fakeColourScheme";
import { appStore, initialAppState, type SettingsReply } from "./store";

vi.mock("./toast", () => ({ notify: { error: vi.fn(), success: vi.fn(), plain: vi.fn() } }));
import { notify } from "./toast";

const settings = (over: Partial<SettingsReply>): SettingsReply => ({
  hotkey: "Alt+Space",
  user_name: null,
  user_phone: null,
  user_image: null,
  ...over,
});

beforeEach(() => {
  appStore.setState(initialAppState());
  vi.mocked(notify.error).mockClear();
});

describe("appStore", () => {
  it("starts with the documented values", () => {
    const s = appStore.getState();
    expect(s).toMatchObject({ hotkey: "Ctrl+Alt+Space", user: null, vocabSyncTick: 0, wsStatus: "connecting", theme: "system" });
    expect(s.usageStats).toEqual({ totalTranscriptions: 0, todayTranscriptions: 0, todayDay: 0, totalCharacters: 0, totalDurationSecs: 0 });
  });

  it("takes the stored theme at load", () => {
    localStorage.setItem("theme", "dark");
    expect(initialAppState().theme).toBe("dark");
  });

  it.each([
    ["no account", settings({}), null],
    ["empty texts", settings({ user_name: "", user_phone: "" }), null],
    ["name and phone", settings({ user_name: "Ada", user_phone: "+1 555" }), { name: "Ada", phone: "+1 555" }],
    ["e-mail only", settings({ user_phone: "ada@example.com" }), { name: "ada@example.com", phone: "ada@example.com" }],
    ["with picture", settings({ user_name: "Ada", user_image: "https://x/p.png" }), { name: "Ada", image: "https://x/p.png" }],
  ])("loadSettings with %s", async (_, reply, user) => {
    installFakeBridge({ get_settings: () => reply });
    appStore.getState().setUser({ name: "someone before" });
    await appStore.getState().loadSettings();
    expect(appStore.getState().hotkey).toBe("Alt+Space");
    expect(appStore.getState().user).toEqual(user);
  });

  it("keeps its values and reports when the settings cannot be read", async () => {
    installFakeBridge({ get_settings: () => Promise.reject("settings.json is damaged") });
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    await appStore.getState().loadSettings();
    expect(appStore.getState().hotkey).toBe("Ctrl+Alt+Space");
    expect(notify.error).toHaveBeenCalledWith("Failed to load settings");
    expect(consoleError).toHaveBeenCalledWith("Failed to load settings:", "settings.json is damaged");
    consoleError.mockRestore();
  });

  it("loads the usage figures and keeps zeros on failure", async () => {
    const usage = { totalTranscriptions: 4, todayTranscriptions: 2, todayDay: 20000, totalCharacters: 99, totalDurationSecs: 31 };
    installFakeBridge({ get_usage: () => usage });
    await appStore.getState().loadUsageStats();
    expect(appStore.getState().usageStats).toEqual(usage);

    appStore.setState(initialAppState());
    installFakeBridge({});
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    await appStore.getState().loadUsageStats();
    expect(appStore.getState().usageStats.totalTranscriptions).toBe(0);
    expect(consoleError.mock.calls[0][0]).toBe("Failed to load usage stats:");
    expect(notify.error).not.toHaveBeenCalled();
    consoleError.mockRestore();
  });

  it.each([
    [{ name: "Ada", email: "ada@example.com", image: "https://x/a.png" }, { name: "Ada", phone: "ada@example.com", image: "https://x/a.png" }],
    [{ name: "Ada", email: "ada@example.com", image: "" }, { name: "Ada", phone: "ada@example.com" }],
    [{ name: "Ada", email: "ada@example.com", image: null }, { name: "Ada", phone: "ada@example.com" }],
  ])("loadUserInfo maps %j", async (reply, user) => {
    installFakeBridge({ get_user_info: () => reply });
    await appStore.getState().loadUserInfo();
    expect(appStore.getState().user).toEqual(user);
  });

  it("loadUserInfo drops a reply that arrives after a sign-out", async () => {
    let answer: (reply: unknown) => void = () => {};
    installFakeBridge({ get_user_info: () => new Promise((resolve) => (answer = resolve)) });
    appStore.getState().setUser({ name: "Ada" });
    const loading = appStore.getState().loadUserInfo();
    appStore.getState().setUser(null);
    answer({ name: "Ada", email: "ada@example.com", image: "" });
    await loading;
    expect(appStore.getState().user).toBeNull();
  });

  it("loadUserInfo keeps the record silently when it fails", async () => {
    installFakeBridge({ get_user_info: () => Promise.reject("Not logged in") });
    appStore.getState().setUser({ name: "From settings" });
    const consoleError = vi.spyOn(console, "error");
    await appStore.getState().loadUserInfo();
    expect(appStore.getState().user).toEqual({ name: "From settings" });
    expect(consoleError).not.toHaveBeenCalled();
    expect(notify.error).not.toHaveBeenCalled();
  });

  it("setTheme applies, stores and records the theme", () => {
    fakeColourScheme(false);
    appStore.getState().setTheme("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(localStorage.getItem("theme")).toBe("dark");
    expect(appStore.getState().theme).toBe("dark");
  });

  it("has small setters", () => {
    const s = appStore.getState();
    s.setHotkey("Ctrl+KeyA");
    s.setWsStatus("failed");
    s.bumpVocabSyncTick();
    s.bumpVocabSyncTick();
    expect(appStore.getState()).toMatchObject({ hotkey: "Ctrl+KeyA", wsStatus: "failed", vocabSyncTick: 2 });
  });

  it("tells no part of the page about a connection status that did not change", () => {
    const heard = vi.fn();
    const stop = appStore.subscribe(heard);
    appStore.getState().setWsStatus("connecting");
    expect(heard).not.toHaveBeenCalled();
    appStore.getState().setWsStatus("connected");
    appStore.getState().setWsStatus("connected");
    expect(heard).toHaveBeenCalledTimes(1);
    stop();
  });
});
