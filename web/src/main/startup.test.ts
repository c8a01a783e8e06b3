import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { fakeColourScheme } from "../test/fakeColourScheme";
import { preparePage, startMainWindow } from "./startup";
import { appStore, initialAppState } from "./store";

vi.mock("./toast", () => ({ notify: { error: vi.fn(), success: vi.fn(), plain: vi.fn() } }));
import { notify } from "./toast";

const usage = { totalTranscriptions: 1, todayTranscriptions: 1, todayDay: 1, totalCharacters: 5, totalDurationSecs: 2 };
const flush = () => new Promise((r) => setTimeout(r, 0));

let log: string[];
beforeEach(() => {
  appStore.setState(initialAppState());
  vi.mocked(notify.error).mockClear();
  log = [];
  vi.spyOn(console, "log").mockImplementation((...a) => void log.push(a.map(String).join(" ")));
  vi.spyOn(console, "error").mockImplementation((...a) => void log.push("E " + a.map(String).join(" ")));
});
afterEach(() => vi.restoreAllMocks());

function signedInBackend() {
  return installFakeBridge({
    get_settings: () => ({ hotkey: "Alt+KeyD", user_name: "Ada", user_phone: null, user_image: null }),
    get_usage: () => usage,
    get_user_info: () => ({ name: "Ada L.", email: "ada@example.com", image: "" }),
    get_ws_status: () => "connected",
  });
}

describe("main window start-up", () => {
  it("runs its steps in order and draws once at the end", async () => {
    const fake = signedInBackend();
    const render = vi.fn(() => log.push("render"));
    await startMainWindow(render);
    await flush();
    expect(fake.calls.map((c) => c.command)).toEqual(["get_settings", "get_usage", "get_user_info", "get_ws_status"]);
    expect(vi.mocked(fake.api.listen).mock.calls.map((c) => c[0])).toEqual([
      "state_changed",
      "transcription_result",
      "error",
      "usage_updated",
      "ws_status",
    ]);
    expect(log[0]).toBe("Setting up backend event listeners...");
    expect(log).toContain("Event listeners ready");
    expect(log.indexOf("Event listeners ready")).toBeLessThan(log.indexOf("render"));
    expect(render).toHaveBeenCalledTimes(1);
    expect(appStore.getState()).toMatchObject({
      hotkey: "Alt+KeyD",
      usageStats: usage,
      wsStatus: "connected",
      user: { name: "Ada L.", phone: "ada@example.com" },
    });
  });

  it("does not ask for the user info when nobody is signed in", async () => {
    const fake = installFakeBridge({
      get_settings: () => ({ hotkey: "Alt+KeyD", user_name: null, user_phone: null }),
      get_usage: () => usage,
      get_ws_status: () => "connecting",
    });
    await startMainWindow(() => {});
    fake.focus(true);
    await flush();
    expect(fake.calls.map((c) => c.command)).not.toContain("get_user_info");
  });

  it("reacts to the lifelong events", async () => {
    const fake = signedInBackend();
    await startMainWindow(() => {});
    await flush(); // the reply of the first get_ws_status
    fake.emit("state_changed", "recording");
    fake.emit("transcription_result", "hello <world>");
    fake.emit("error", "Transcription failed: no network");
    fake.emit("ws_status", "failed");
    const before = fake.calls.length;
    fake.emit("usage_updated", null);
    await flush();
    expect(log).toContain("State changed: recording");
    expect(log).toContain("Transcription result: hello <world>");
    expect(log).toContain("E Backend error: Transcription failed: no network");
    expect(notify.error).toHaveBeenCalledWith("Transcription failed: no network");
    expect(appStore.getState().wsStatus).toBe("failed");
    expect(fake.calls.slice(before).map((c) => c.command)).toEqual(["get_usage"]);
  });

  it("refreshes the status and the user when the window gains the focus", async () => {
    const fake = signedInBackend();
    await startMainWindow(() => {});
    await flush();
    const before = fake.calls.length;
    fake.focus(false);
    await flush();
    expect(fake.calls.length).toBe(before);
    fake.focus(true);
    await flush();
    expect(fake.calls.slice(before).map((c) => c.command)).toEqual(["get_ws_status", "get_user_info"]);
  });

  it("keeps the status when get_ws_status fails", async () => {
    installFakeBridge({ get_settings: () => ({ hotkey: "Alt+KeyD" }), get_usage: () => usage });
    await startMainWindow(() => {});
    await flush();
    expect(appStore.getState().wsStatus).toBe("connecting");
  });

  it("still draws the window when a listener cannot be registered", async () => {
    const fake = signedInBackend();
    vi.mocked(fake.api.listen).mockImplementation(async (event) => {
      if (event === "error") throw "listen refused";
      return () => {};
    });
    const render = vi.fn();
    await startMainWindow(render);
    expect(log).toContain("E Failed to set up event listeners: listen refused");
    expect(log).not.toContain("Event listeners ready");
    expect(fake.calls.map((c) => c.command)).not.toContain("get_ws_status");
    expect(render).toHaveBeenCalledTimes(1);
  });

  it("draws even when settings and usage cannot be read", async () => {
    installFakeBridge({});
    const render = vi.fn();
    await startMainWindow(render);
    expect(notify.error).toHaveBeenCalledWith("Failed to load settings");
    expect(render).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["system", true],
    ["light", false],
    ["dark", true],
  ] as const)("with theme %s a platform switch to dark leaves dark=%s", async (theme, dark) => {
    const scheme = fakeColourScheme(false);
    signedInBackend();
    appStore.getState().setTheme(theme);
    await startMainWindow(() => {});
    scheme.switchTo(true);
    expect(document.documentElement.classList.contains("dark")).toBe(dark);
  });
});

describe("page preparation", () => {
  it("stores the theme system on the first load", () => {
    fakeColourScheme(true);
    preparePage();
    expect(localStorage.getItem("theme")).toBe("system");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(localStorage.getItem("ui_lang")).toBeNull();
  });
});
