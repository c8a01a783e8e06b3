import { act, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../../shared/i18n";
import { installFakeBridge } from "../../test/fakeBridge";
import { chooseItem, menuItems, openMenu } from "../../test/menus";
import { appStore, initialAppState } from "../store";
import { SettingsDialog } from "./SettingsDialog";
import { initialSettingsDialogState, settingsDialogStore } from "./settingsDialogStore";

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const trigger = (label: string) => screen.getByLabelText(label);

function dialogBackend(settings: object = {}) {
  return installFakeBridge({
    get_settings: () => ({ hotkey: "x", ...settings }),
    set_stt_engine: () => null,
  });
}

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
beforeEach(() => {
  appStore.setState(initialAppState());
  settingsDialogStore.setState(initialSettingsDialogState());
  setLanguage("en");
});

describe("Settings dialog", () => {
  it("closes with Escape and the backdrop, not with a click in the panel", async () => {
    dialogBackend();
    const onClose = vi.fn();
    render(<SettingsDialog open onClose={onClose} />);
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(document.querySelector(".modal-backdrop")!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("closes only an open menu with Escape, then itself", async () => {
    dialogBackend();
    const onClose = vi.fn();
    render(<SettingsDialog open onClose={onClose} />);
    await openMenu(trigger("Theme"));
    expect(screen.getAllByRole("menuitem")).toHaveLength(3);
    fireEvent.keyDown(document.activeElement ?? document, { key: "Escape" });
    expect(screen.queryAllByRole("menuitem")).toHaveLength(0);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("shows the version after the letter v", async () => {
    dialogBackend();
    render(<SettingsDialog open onClose={() => {}} />);
    await flush();
    expect(screen.getByText("v0.2.9")).toBeTruthy();
  });

  it("shows an unknown engine by its id with no check mark", async () => {
    dialogBackend({ stt_engine: "whisper-large" });
    render(<SettingsDialog open onClose={() => {}} />);
    await flush();
    const engine = trigger("Speech Recognition");
    expect(engine.textContent).toBe("whisper-large");
    await openMenu(engine);
    expect(menuItems()).toEqual([
      { label: "Standard", chosen: false },
      { label: "Pro", chosen: false },
    ]);
  });

  it("switches its own texts at once when the language is chosen, and stores it", async () => {
    dialogBackend();
    render(<SettingsDialog open onClose={() => {}} />);
    await openMenu(trigger("Display Language"));
    await chooseItem("中文");
    expect(screen.getByText("界面语言")).toBeTruthy();
    expect(localStorage.getItem("ui_lang")).toBe("zh");
  });

  it("applies a chosen theme", async () => {
    dialogBackend();
    render(<SettingsDialog open onClose={() => {}} />);
    await openMenu(trigger("Theme"));
    await chooseItem("Dark");
    expect(appStore.getState().theme).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(localStorage.getItem("theme")).toBe("dark");
  });

  it("asks for the state of the side clicked, also when already in it", async () => {
    const fake = installFakeBridge({ get_settings: () => ({ hotkey: "x", post_process: true }), set_post_process: () => null });
    render(<SettingsDialog open onClose={() => {}} />);
    await flush();
    const group = screen.getByRole("group", { name: "Format & clean up" });
    expect(group.getAttribute("data-on")).toBe("true");
    await act(async () => fireEvent.click(screen.getAllByText("On")[1]));
    await act(async () => fireEvent.click(screen.getAllByText("Off")[1]));
    await flush();
    expect(fake.calls.filter((c) => c.command === "set_post_process").map((c) => c.args)).toEqual([
      { enabled: true },
      { enabled: false },
    ]);
    expect(group.getAttribute("data-on")).toBe("false");
  });
});
