import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";
import { formatRowDate, formatRowDuration, rememberedHistory, type HistoryEntry } from "../history/historyRows";
import { HistoryPage } from "./HistoryPage";

vi.mock("../toast", () => ({ notify: { error: vi.fn(), success: vi.fn(), plain: vi.fn() } }));
import { notify } from "../toast";

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const entry = (id: number, text: string): HistoryEntry => ({ id, text, durationSecs: 5, createdAt: 1_700_000_000 + id });
const texts = () => Array.from(document.querySelectorAll(".history-text")).map((e) => e.textContent);

let stored: HistoryEntry[];
function historyBackend(over: Record<string, (args?: any) => unknown> = {}) {
  return installFakeBridge({
    get_history: () => stored,
    delete_history_entry: ({ id }: { id: number }) => {
      stored = stored.filter((e) => e.id !== id);
      return null;
    },
    clear_history: () => {
      stored = [];
      return null;
    },
    ...over,
  });
}

// jsdom lays nothing out; give the list a viewport so the virtual list draws rows.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(52);
});
afterEach(() => vi.restoreAllMocks());

beforeEach(() => {
  stored = [entry(3, "Meeting at three"), entry(2, "Buy MILK and eggs"), entry(1, "call the plumber")];
  rememberedHistory.set([]);
  vi.mocked(notify.error).mockClear();
});

describe("history rows", () => {
  it.each([
    [59, "59s"],
    [59.4, "59s"],
    [120, "2m 0s"],
    [125, "2m 5s"],
    [119.6, "2m 0s"],
  ])("%d s reads %s", (d, text) => expect(formatRowDuration(d)).toBe(text));

  it("dates rows in the platform's locale", () => {
    const at = new Date(2025, 2, 5, 14, 7).getTime() / 1000;
    expect(formatRowDate(at, "en-US")).toBe("Mar 5, 02:07 PM");
    expect(formatRowDate(at, "zh-CN")).toBe("3月5日 14:07");
  });
});

describe("History page", () => {
  it("loads, counts all entries and searches ignoring case and blanks", async () => {
    historyBackend();
    render(<HistoryPage />);
    await flush();
    expect(texts()).toEqual(["Meeting at three", "Buy MILK and eggs", "call the plumber"]);
    fireEvent.change(screen.getByPlaceholderText("Search history\u2026"), { target: { value: "  milk " } });
    expect(texts()).toEqual(["Buy MILK and eggs"]);
    expect(screen.getByText("3 entries")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Search history\u2026"), { target: { value: " <b>zebra" } });
    expect(screen.getByText('No results for " <b>zebra"')).toBeTruthy();
  });

  it("deletes one entry and clears all without asking", async () => {
    const fake = historyBackend();
    render(<HistoryPage />);
    await flush();
    fireEvent.click(screen.getAllByLabelText("Delete")[1]);
    await flush();
    expect(fake.calls.find((c) => c.command === "delete_history_entry")!.args).toEqual({ id: 2 });
    expect(texts()).toEqual(["Meeting at three", "call the plumber"]);
    fireEvent.click(screen.getByText("Clear All"));
    await flush();
    expect(screen.getByText("No transcriptions yet")).toBeTruthy();
  });

  it("ignores Clear All while a delete is under way", async () => {
    let finish!: () => void;
    const fake = historyBackend({ delete_history_entry: () => new Promise<void>((r) => (finish = r)) });
    render(<HistoryPage />);
    await flush();
    fireEvent.click(screen.getAllByLabelText("Delete")[0]);
    fireEvent.click(screen.getByText("Clear All"));
    expect((screen.getByText("Clear All").closest("button") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish());
    expect(fake.calls.map((c) => c.command)).not.toContain("clear_history");
  });

  it("keeps the list and reports a failed delete", async () => {
    historyBackend({ delete_history_entry: () => Promise.reject("history.json is read-only") });
    render(<HistoryPage />);
    await flush();
    fireEvent.click(screen.getAllByLabelText("Delete")[0]);
    await flush();
    expect(notify.error).toHaveBeenCalledWith("history.json is read-only");
    expect(texts()).toHaveLength(3);
  });

  it("shows the remembered list on a new visit until the load answers", async () => {
    historyBackend();
    const first = render(<HistoryPage />);
    await flush();
    fireEvent.click(screen.getAllByLabelText("Delete")[0]);
    await flush();
    first.unmount();
    let answer!: (v: unknown) => void;
    historyBackend({ get_history: () => new Promise((r) => (answer = r)) });
    render(<HistoryPage />);
    expect(texts()).toEqual(["Meeting at three", "Buy MILK and eggs", "call the plumber"]);
    await act(async () => answer(stored));
    expect(texts()).toEqual(["Buy MILK and eggs", "call the plumber"]);
  });

  it("reloads when a dictation is added", async () => {
    const fake = historyBackend();
    render(<HistoryPage />);
    await flush();
    stored = [entry(4, "A new one"), ...stored];
    act(() => fake.emit("history_updated"));
    await flush();
    expect(texts()[0]).toBe("A new one");
    expect(screen.getByText("4 entries")).toBeTruthy();
  });

  it("reads 1 entries for a single entry", async () => {
    stored = [entry(1, "only")];
    historyBackend();
    render(<HistoryPage />);
    await flush();
    expect(screen.getByText("1 entries")).toBeTruthy();
  });

  it("draws only the rows near the view of a long history", async () => {
    stored = Array.from({ length: 500 }, (_, i) => entry(500 - i, `entry ${500 - i}`));
    historyBackend();
    render(<HistoryPage />);
    await flush();
    const drawn = texts();
    expect(drawn[0]).toBe("entry 500");
    expect(drawn.length).toBeGreaterThan(10);
    expect(drawn.length).toBeLessThanOrEqual(600 / 52 + 1 + 8);
    expect(screen.getByText("500 entries")).toBeTruthy();
  });
});
