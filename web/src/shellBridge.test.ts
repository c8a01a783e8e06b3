import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The bridge the window shell injects into every page, run against a window of its own: its
// handling of events that come before the page listens for them.
const source = readFileSync(resolve(import.meta.dirname, "../../src/shell/page/bridge.js"), "utf8");

interface Bridge {
  listen(event: string, handler: (payload: unknown) => void): () => void;
  dispatch(message: { event: string; payload: unknown }): void;
}

function loadBridge(): Bridge {
  const page: Record<string, unknown> = {
    webkit: { messageHandlers: { quillon: { postMessage: () => Promise.resolve('{"ok":true,"value":null}') } } },
  };
  const document = { addEventListener: () => undefined };
  new Function("window", "document", source)(page, document);
  const api = page.quillon as { listen: Bridge["listen"] };
  const dispatch = page.__quillonDispatch as Bridge["dispatch"];
  return { listen: api.listen, dispatch };
}

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe("the injected bridge's early events", () => {
  let now = 1_000_000;
  beforeEach(() => {
    now = 1_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => now);
  });
  afterEach(() => vi.restoreAllMocks());

  it("hands what came before to the first listener for its name, once and in order", async () => {
    const bridge = loadBridge();
    bridge.dispatch({ event: "error", payload: "first" });
    bridge.dispatch({ event: "other", payload: 1 });
    bridge.dispatch({ event: "error", payload: "second" });
    const first: unknown[] = [];
    const second: unknown[] = [];
    bridge.listen("error", (p) => first.push(p));
    expect(first).toEqual([]); // not while listen() runs
    bridge.listen("error", (p) => second.push(p));
    await settle();
    expect(first).toEqual(["first", "second"]);
    expect(second).toEqual([]);
    bridge.dispatch({ event: "error", payload: "live" });
    expect(first).toEqual(["first", "second", "live"]);
    expect(second).toEqual(["live"]);
    const other: unknown[] = [];
    bridge.listen("other", (p) => other.push(p));
    await settle();
    expect(other).toEqual([1]);
  });

  it.each([
    ["keeps only the newest 32", 40, 0, Array.from({ length: 32 }, (_, i) => i + 8)],
    ["drops what is older than 10 s", 3, 10_001, []],
    ["keeps what is 10 s old", 3, 10_000, [0, 1, 2]],
  ])("%s", async (_name, count, age, expected) => {
    const bridge = loadBridge();
    for (let i = 0; i < count; i++) bridge.dispatch({ event: "tick", payload: i });
    now += age;
    const seen: unknown[] = [];
    bridge.listen("tick", (p) => seen.push(p));
    await settle();
    expect(seen).toEqual(expected);
  });

  it("holds nothing while a listener exists, and nothing for one that left before delivery", async () => {
    const bridge = loadBridge();
    const seen: unknown[] = [];
    const unlisten = bridge.listen("tick", (p) => seen.push(p));
    bridge.dispatch({ event: "tick", payload: "heard" });
    unlisten();
    bridge.dispatch({ event: "tick", payload: "held" });
    const late: unknown[] = [];
    bridge.listen("tick", (p) => late.push(p))();
    await settle();
    expect(seen).toEqual(["heard"]);
    expect(late).toEqual([]);
  });
});
