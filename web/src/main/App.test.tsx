import { act, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../shared/i18n";
import { installFakeBridge } from "../test/fakeBridge";
import { App } from "./App";
import { appStore, initialAppState } from "./store";

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
beforeEach(() => {
  appStore.setState(initialAppState());
  setLanguage("en");
});

const pill = () => document.querySelector(".ws-pill");

describe("main window frame", () => {
  it.each([
    ["connecting", "Connecting\u2026", "ws-pill-connecting"],
    ["failed", "Unavailable", "ws-pill-failed"],
  ])("shows the %s pill", (status, text, cls) => {
    installFakeBridge();
    appStore.getState().setWsStatus(status);
    render(<App />);
    expect(pill()!.textContent).toBe(text);
    expect(pill()!.classList.contains(cls)).toBe(true);
  });

  it("hides the pill once connected", async () => {
    installFakeBridge();
    render(<App />);
    expect(pill()).not.toBeNull();
    await act(async () => appStore.getState().setWsStatus("connected"));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(pill()).toBeNull();
  });

  it("keeps the pill still while the window is hidden and shows the latest status once shown", () => {
    let state: DocumentVisibilityState = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => state);
    const setVisibility = (next: DocumentVisibilityState) =>
      act(() => {
        state = next;
        document.dispatchEvent(new Event("visibilitychange"));
      });
    installFakeBridge();
    render(<App />);
    expect(pill()!.classList.contains("ws-pill-still")).toBe(false);

    setVisibility("hidden");
    expect(pill()!.classList.contains("ws-pill-still")).toBe(true);
    // The retries repeat while hidden; none of them redraws the pill.
    act(() => appStore.getState().setWsStatus("failed"));
    act(() => appStore.getState().setWsStatus("connecting"));
    act(() => appStore.getState().setWsStatus("failed"));
    expect(pill()!.classList.contains("ws-pill-connecting")).toBe(true);

    setVisibility("visible");
    expect(pill()!.className).toBe("ws-pill ws-pill-failed");
    expect(pill()!.textContent).toBe("Unavailable");
    act(() => appStore.getState().setWsStatus("connecting"));
    expect(pill()!.classList.contains("ws-pill-connecting")).toBe(true);
    vi.restoreAllMocks();
  });

  it("minimises and hides the window, never closes it", () => {
    const fake = installFakeBridge();
    render(<App />);
    fireEvent.click(screen.getByLabelText("Minimize"));
    fireEvent.click(screen.getByLabelText("Close"));
    expect(fake.api.window.minimize).toHaveBeenCalledTimes(1);
    expect(fake.api.window.hide).toHaveBeenCalledTimes(1);
    expect(fake.api.window.close).not.toHaveBeenCalled();
  });

  it("marks drag regions on the sidebar header and the title bar", () => {
    installFakeBridge();
    render(<App />);
    expect(document.querySelectorAll("[data-quillon-drag-region]")).toHaveLength(2);
    expect(document.querySelector(".titlebar")!.hasAttribute("data-quillon-drag-region")).toBe(true);
  });

  it("marks the current page and switches on a click", async () => {
    installFakeBridge();
    render(<App />);
    const current = () => document.querySelector("[aria-current=page]")!.textContent;
    expect(current()).toBe("Home");
    expect(document.querySelectorAll(".nav-marker")).toHaveLength(1);
    await act(async () => fireEvent.click(screen.getByText("History")));
    expect(current()).toBe("History");
  });

  it("draws its texts again in a new language", () => {
    installFakeBridge();
    render(<App />);
    act(() => setLanguage("zh"));
    expect(screen.getByText("主页")).toBeTruthy();
    expect(pill()!.textContent).toBe("连接中\u2026");
  });
});
