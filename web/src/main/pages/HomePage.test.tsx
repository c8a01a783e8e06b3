import { act, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";
import { chooseItem, menuItems, openMenu } from "../../test/menus";
import { appStore, initialAppState } from "../store";
import { HomePage } from "./HomePage";

vi.mock("../toast", () => ({ notify: { error: vi.fn(), success: vi.fn(), plain: vi.fn() } }));
import { notify } from "../toast";

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const caps = () => Array.from(document.querySelectorAll(".hotkey-card .key-cap")).map((e) => e.textContent);
const press = (init: KeyboardEventInit) => act(() => void fireEvent.keyDown(window, init));

function homeBackend(over: Record<string, (args?: any) => unknown> = {}) {
  return installFakeBridge({
    list_audio_devices: () => ["Built-in", "USB Headset"],
    get_audio_device: () => "Gone Device",
    start_mic_monitor: () => null,
    stop_mic_monitor: () => null,
    set_hotkey: () => null,
    set_audio_device: () => null,
    ...over,
  });
}

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
beforeEach(() => {
  appStore.setState(initialAppState());
  vi.mocked(notify.error).mockClear();
  vi.mocked(notify.success).mockClear();
});

describe("Home page", () => {
  it("shows the usage figures in their formats", () => {
    homeBackend();
    appStore.setState({
      usageStats: { totalTranscriptions: 12345, todayTranscriptions: 3, todayDay: 1, totalCharacters: 1050, totalDurationSecs: 3661 },
    });
    render(<HomePage />);
    const values = Array.from(document.querySelectorAll(".usage-value")).map((e) => e.textContent);
    expect(values).toEqual(["3", "12345", "1.1K", "1h 1m"]);
  });

  it("records, applies and shows a new hot key", async () => {
    const fake = homeBackend();
    appStore.getState().setHotkey("Ctrl+Shift+Numpad1");
    render(<HomePage />);
    expect(caps()).toEqual(["Ctrl", "Shift", "Num1"]);

    fireEvent.click(screen.getByText("Change"));
    expect(screen.getByText("Press a key combination...")).toBeTruthy();
    press({ key: "Shift", code: "ShiftLeft", shiftKey: true });
    expect(caps()).toEqual(["Shift"]);
    press({ key: "a", code: "KeyA" }); // no modifier held: ignored
    press({ key: "_", code: "Minus", shiftKey: true, altKey: true });
    expect(caps()).toEqual(["Shift", "Alt", "Minus"]);

    fireEvent.click(screen.getByText("Apply"));
    await flush();
    expect(fake.calls.filter((c) => c.command === "set_hotkey")).toEqual([{ command: "set_hotkey", args: { hotkey: "Shift+Alt+Minus" } }]);
    expect(appStore.getState().hotkey).toBe("Shift+Alt+Minus");
    expect(caps()).toEqual(["Shift", "Alt", "-"]);
    expect(notify.success).toHaveBeenCalledWith("\u2713 Hotkey saved");
    expect(screen.getByText("Change")).toBeTruthy();
  });

  it("keeps the pending hot key when it cannot be registered", async () => {
    homeBackend({ set_hotkey: () => Promise.reject("The combination is taken by another program") });
    render(<HomePage />);
    fireEvent.click(screen.getByText("Change"));
    press({ key: "F5", code: "F5", ctrlKey: true });
    fireEvent.click(screen.getByText("Apply"));
    await flush();
    expect(notify.error).toHaveBeenCalledWith("The combination is taken by another program");
    expect(caps()).toEqual(["Ctrl", "F5"]);
    expect(screen.getByText("Apply")).toBeTruthy();
    expect(appStore.getState().hotkey).toBe("Ctrl+Alt+Space");
  });

  it("registers a hot key once when Apply is clicked twice", async () => {
    let answer!: () => void;
    const fake = homeBackend({ set_hotkey: () => new Promise<void>((r) => (answer = r)) });
    render(<HomePage />);
    fireEvent.click(screen.getByText("Change"));
    press({ key: "k", code: "KeyK", altKey: true });
    fireEvent.click(screen.getByText("Apply"));
    fireEvent.click(screen.getByText("Apply"));
    await act(async () => answer());
    expect(fake.calls.filter((c) => c.command === "set_hotkey")).toHaveLength(1);
    expect(appStore.getState().hotkey).toBe("Alt+KeyK");
  });

  it("takes the Super key as Win while it is held", async () => {
    const fake = homeBackend();
    render(<HomePage />);
    // As the webview reports it: key "Super", and metaKey never set, not even while held.
    fireEvent.click(screen.getByText("Change"));
    press({ key: "Super", code: "OSLeft" });
    expect(caps()).toEqual(["Win"]);
    press({ key: " ", code: "Space", ctrlKey: true, altKey: true });
    expect(caps()).toEqual(["Ctrl", "Alt", "Win", "Space"]);
    fireEvent.click(screen.getByText("Apply"));
    await flush();
    expect(fake.calls.find((c) => c.command === "set_hotkey")!.args).toEqual({ hotkey: "Ctrl+Alt+Win+Space" });

    // Once let go, it no longer counts.
    fireEvent.click(screen.getByText("Change"));
    press({ key: "Super", code: "OSLeft" });
    act(() => void fireEvent.keyUp(window, { key: "Super", code: "OSLeft" }));
    press({ key: "j", code: "KeyJ", ctrlKey: true });
    expect(caps()).toEqual(["Ctrl", "J"]);
  });

  it("cancels the capture with Escape, even with modifiers held", () => {
    homeBackend();
    render(<HomePage />);
    const other = vi.fn();
    window.addEventListener("keydown", other);
    fireEvent.click(screen.getByText("Change"));
    press({ key: "Escape", code: "Escape", ctrlKey: true });
    window.removeEventListener("keydown", other);
    expect(other).not.toHaveBeenCalled();
    expect(screen.getByText("Change")).toBeTruthy();
    expect(caps()).toEqual(["Ctrl", "Alt", "Space"]);
  });

  it("monitors the microphone while shown and again on ready", async () => {
    const fake = homeBackend();
    const view = render(<HomePage />);
    await flush();
    expect(fake.calls.map((c) => c.command).sort()).toEqual(["get_audio_device", "list_audio_devices", "start_mic_monitor"]);
    act(() => fake.emit("ready"));
    expect(fake.calls.filter((c) => c.command === "start_mic_monitor")).toHaveLength(2);
    view.unmount();
    expect(fake.calls[fake.calls.length - 1].command).toBe("stop_mic_monitor");
    expect(fake.listenerCount("ready")).toBe(0);
    expect(fake.listenerCount("mic_level")).toBe(0);
    fake.emit("ready");
    expect(fake.calls.filter((c) => c.command === "start_mic_monitor")).toHaveLength(2);
  });

  it("closes the microphone while the window is hidden and opens it again when shown", async () => {
    let state: DocumentVisibilityState = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => state);
    const setVisibility = (next: DocumentVisibilityState) =>
      act(() => {
        state = next;
        document.dispatchEvent(new Event("visibilitychange"));
      });
    const fake = homeBackend();
    render(<HomePage />);
    await flush();
    const monitor = () => fake.calls.map((c) => c.command).filter((c) => c.endsWith("_mic_monitor"));
    expect(monitor()).toEqual(["start_mic_monitor"]);
    act(() => fake.emit("mic_level", 0.1));

    setVisibility("hidden");
    expect(monitor()).toEqual(["start_mic_monitor", "stop_mic_monitor"]);
    // Nothing reopens it while hidden, and late levels are not drawn.
    act(() => fake.emit("ready"));
    act(() => fake.emit("mic_level", 0.2));
    expect(monitor()).toEqual(["start_mic_monitor", "stop_mic_monitor"]);

    setVisibility("visible");
    expect(monitor()).toEqual(["start_mic_monitor", "stop_mic_monitor", "start_mic_monitor"]);
    expect(document.querySelector(".level-meter")!.getAttribute("aria-valuenow")).toBe("0");
    act(() => fake.emit("ready"));
    expect(monitor()).toHaveLength(4);
    vi.restoreAllMocks();
  });

  it("shows a saved device that is gone by its name", async () => {
    homeBackend();
    render(<HomePage />);
    await flush();
    expect(document.querySelector(".mic-card .menu-trigger-label")!.textContent).toBe("Gone Device");
  });

  it("shows the system default when the device queries fail", async () => {
    installFakeBridge({});
    render(<HomePage />);
    await flush();
    expect(document.querySelector(".mic-card .menu-trigger-label")!.textContent).toBe("System Default");
  });

  it.each([
    ["succeeds", () => null, "USB Headset"],
    ["fails", () => Promise.reject("Device busy"), "Gone Device"],
  ])("choosing a device that %s", async (_, body, label) => {
    const fake = homeBackend({ set_audio_device: body });
    render(<HomePage />);
    await flush();
    await openMenu(document.querySelector(".mic-card .menu-trigger")!);
    expect(menuItems()).toEqual([
      { label: "System Default", chosen: false },
      { label: "Built-in", chosen: false },
      { label: "USB Headset", chosen: false },
    ]);
    await chooseItem("USB Headset");
    await flush();
    expect(fake.calls.find((c) => c.command === "set_audio_device")!.args).toEqual({ device: "USB Headset" });
    expect(document.querySelector(".mic-card .menu-trigger-label")!.textContent).toBe(label);
    if (label !== "USB Headset") expect(notify.error).toHaveBeenCalledWith("Device busy");
  });
});
