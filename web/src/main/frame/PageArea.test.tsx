import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";
import { App } from "../App";
import { rememberedHistory, type HistoryEntry } from "../history/historyRows";
import { appStore, initialAppState } from "../store";

// These cases need the page transitions to really run: a page chosen again while the old one
// is still leaving must be drawn anew, not the leaving one brought back.
beforeAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});
beforeEach(() => {
  appStore.setState(initialAppState());
  rememberedHistory.set([]);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(52);
});
afterEach(() => vi.restoreAllMocks());

const nav = (label: string) => act(async () => fireEvent.click(screen.getByText(label)));
const entry = (id: number): HistoryEntry => ({ id, text: `entry ${id}`, durationSecs: 1, createdAt: 1_700_000_000 + id });
const manyWords = Array.from({ length: 12 }, (_, i) => `word${i}`);

describe("page area", () => {
  it.each([
    {
      page: "Vocabulary",
      before: { prompt_words: manyWords },
      after: { prompt_words: ["alpha", "beta", "gamma"] },
      leaving: ".vocab-page",
      shown: () => [
        document.querySelectorAll(".vocab-row").length,
        document.querySelector(".vocab-counter")?.textContent,
      ],
      old: [12, "12/100"],
      fresh: [3, "3/100"],
    },
    {
      page: "History",
      before: { history: Array.from({ length: 5 }, (_, i) => entry(i)) },
      after: { history: [entry(9)] },
      leaving: ".history-page",
      shown: () => [document.querySelector(".history-header span")?.textContent],
      old: ["5 entries"],
      fresh: ["1 entries"],
    },
  ])("draws $page anew when it is chosen again while it is still leaving", async (c) => {
    let data: { prompt_words?: string[]; history?: HistoryEntry[] } = c.before;
    const fake = installFakeBridge({
      get_settings: () => ({ hotkey: "Ctrl+Shift+KeyV", prompt_words: data.prompt_words ?? [] }),
      get_usage: () => ({ todayTranscriptions: 0, totalTranscriptions: 0, totalCharacters: 0, totalDurationSecs: 0 }),
      get_history: () => data.history ?? [],
      list_audio_devices: () => [],
      get_audio_device: () => null,
      start_mic_monitor: () => null,
      stop_mic_monitor: () => null,
    });
    render(<App />);
    await nav(c.page);
    await waitFor(() => expect(c.shown()).toEqual(c.old), { timeout: 10_000 });
    await waitFor(() => expect(document.querySelectorAll(".page-box")).toHaveLength(1));

    data = c.after;
    const loads = () => fake.calls.filter((x) => x.command === (c.page === "History" ? "get_history" : "get_settings")).length;
    const loadsBefore = loads();
    await nav("Home");
    // Chosen again at once, while the 0.18 s of its leaving still run.
    expect(document.querySelector(c.leaving)).not.toBeNull();
    await nav(c.page);
    await waitFor(() => expect(c.shown()).toEqual(c.fresh), { timeout: 10_000 });
    await waitFor(() => expect(document.querySelectorAll(".page-box")).toHaveLength(1));
    expect(loads()).toBe(loadsBefore + 1);
  });
});
