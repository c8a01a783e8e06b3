import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";
import { initialSettingsDialogState, settingsDialogStore, snapshotFrom } from "./settingsDialogStore";

vi.mock("../toast", () => ({ notify: { error: vi.fn(), success: vi.fn(), plain: vi.fn() } }));
import { notify } from "../toast";

const flush = () => new Promise((r) => setTimeout(r, 0));
const store = () => settingsDialogStore.getState();

beforeEach(() => {
  settingsDialogStore.setState(initialSettingsDialogState());
  vi.mocked(notify.error).mockClear();
  vi.mocked(notify.success).mockClear();
});

describe("settings dialog state", () => {
  it("fills missing values with the defaults", () => {
    expect(snapshotFrom({ stt_engine: "elevenlabs" })).toEqual({
      stt_engine: "elevenlabs",
      history_retention: "7d",
      post_process: false,
      translate_to: null,
    });
    expect(snapshotFrom(null).stt_engine).toBe("doubao");
  });

  it("reads autostart, version and settings at every opening", async () => {
    const fake = installFakeBridge({
      get_settings: () => ({ hotkey: "x", stt_engine: "whisper", history_retention: "30d", post_process: true, translate_to: "en" }),
    });
    vi.mocked(fake.api.autostart.isEnabled).mockResolvedValue(true);
    store().refresh();
    await flush();
    expect(store()).toMatchObject({ autostartEnabled: true, appVersion: "0.2.9", engine: "whisper", retention: "30d" });
    expect(store().snapshot).toMatchObject({ post_process: true, translate_to: "en" });
  });

  it("keeps the previous values when the queries fail", async () => {
    const fake = installFakeBridge({});
    vi.mocked(fake.api.autostart.isEnabled).mockRejectedValue("no autostart");
    settingsDialogStore.setState({ autostartEnabled: true, appVersion: "0.2.8" });
    store().refresh();
    await flush();
    expect(store()).toMatchObject({ autostartEnabled: true, engine: "doubao", retention: "7d" });
  });

  it.each([
    ["retention", "chooseRetention", "7d", "set_history_retention"],
    ["engine", "chooseEngine", "doubao", "set_stt_engine"],
  ] as const)("sends nothing when the current %s is chosen", async (_, action, current, command) => {
    const fake = installFakeBridge({ [command]: () => null });
    await store()[action](current);
    expect(fake.calls).toEqual([]);
  });

  it("changes the retention and ignores a second choice while it runs", async () => {
    let finish!: () => void;
    const fake = installFakeBridge({ set_history_retention: () => new Promise<void>((r) => (finish = r)) });
    const first = store().chooseRetention("forever");
    expect(store().retentionBusy).toBe(true);
    await store().chooseRetention("1d");
    finish();
    await first;
    expect(fake.calls).toEqual([{ command: "set_history_retention", args: { retention: "forever" } }]);
    expect(store()).toMatchObject({ retention: "forever", retentionBusy: false });
  });

  it("writes only a console line when the engine cannot be set", async () => {
    installFakeBridge({ set_stt_engine: () => Promise.reject("Invalid engine: x") });
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    await store().chooseEngine("elevenlabs");
    expect(store().engine).toBe("doubao");
    expect(consoleError).toHaveBeenCalledWith("Failed to set STT engine:", "Invalid engine: x");
    expect(notify.error).not.toHaveBeenCalled();
    consoleError.mockRestore();
  });

  it("sends the translation again when the current one is chosen", async () => {
    const fake = installFakeBridge({ set_translate_to: () => null });
    await store().chooseTranslation(null);
    await store().chooseTranslation("zh");
    expect(fake.calls).toEqual([
      { command: "set_translate_to", args: { lang: null } },
      { command: "set_translate_to", args: { lang: "zh" } },
    ]);
    expect(store().snapshot.translate_to).toBe("zh");
  });

  it.each([
    [true, "enable"],
    [false, "disable"],
  ] as const)("switching autostart to %s calls %s", async (on, op) => {
    const fake = installFakeBridge({});
    await store().setAutostart(on);
    expect(fake.api.autostart[op]).toHaveBeenCalledTimes(1);
    expect(store().autostartEnabled).toBe(on);
  });

  it("keeps the autostart switch when the service fails", async () => {
    const fake = installFakeBridge({});
    vi.mocked(fake.api.autostart.enable).mockRejectedValue("read-only");
    await store().setAutostart(true);
    expect(store().autostartEnabled).toBe(false);
  });

  it("says up to date when no release is offered", async () => {
    installFakeBridge({});
    await store().checkForUpdate();
    expect(notify.success).toHaveBeenCalledWith("Up to date");
    expect(store().updateState).toBe("idle");
  });

  it("installs and restarts when a release is offered, staying in checking", async () => {
    const fake = installFakeBridge({});
    vi.mocked(fake.api.updater.check).mockResolvedValue({ version: "0.3.0", currentVersion: "0.2.9" });
    await store().checkForUpdate();
    expect(fake.api.updater.downloadAndInstall).toHaveBeenCalled();
    expect(fake.api.process.relaunch).toHaveBeenCalled();
    expect(notify.success).not.toHaveBeenCalled();
    expect(store().updateState).toBe("checking");
  });

  it.each(["check", "downloadAndInstall"] as const)("reports a failed %s", async (step) => {
    const fake = installFakeBridge({});
    vi.mocked(fake.api.updater.check).mockResolvedValue({ version: "0.3.0", currentVersion: "0.2.9" });
    vi.mocked(fake.api.updater[step]).mockRejectedValue("network down");
    vi.spyOn(console, "error").mockImplementation(() => {});
    await store().checkForUpdate();
    expect(notify.error).toHaveBeenCalledWith("Check failed", "network down");
    expect(fake.api.process.relaunch).not.toHaveBeenCalled();
    expect(store().updateState).toBe("idle");
  });

  it("says where to update a copy that the package manager owns", async () => {
    const fake = installFakeBridge({});
    const managed = "This copy of Quillon is managed by the system's package manager: update it there";
    vi.mocked(fake.api.updater.check).mockRejectedValue(managed);
    vi.spyOn(console, "error").mockImplementation(() => {});
    await store().checkForUpdate();
    expect(notify.error).toHaveBeenCalledWith("Check failed", managed);
    expect(fake.api.updater.downloadAndInstall).not.toHaveBeenCalled();
    expect(store().updateState).toBe("idle");
  });
});
