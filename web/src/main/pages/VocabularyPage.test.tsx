import { act, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";
import { appStore, initialAppState } from "../store";
import { VocabularyPage } from "./VocabularyPage";

vi.mock("../toast", () => ({ notify: { error: vi.fn(), success: vi.fn(), plain: vi.fn() } }));
import { notify } from "../toast";

const flush = () => act(() => new Promise((r) => setTimeout(r, 20)));
const words = () => Array.from(document.querySelectorAll(".vocab-row > span")).map((e) => e.textContent);
const input = () => document.querySelector(".vocab-input-part input") as HTMLInputElement;
const addButton = () => screen.getByText("Add").closest("button") as HTMLButtonElement;

let stored: unknown;
function vocabBackend(over: Record<string, (args?: any) => unknown> = {}) {
  return installFakeBridge({
    get_settings: () => ({ hotkey: "x", prompt_words: stored }),
    set_prompt_words: ({ words }: { words: string[] }) => {
      stored = words;
      return null;
    },
    push_vocabulary: () => Promise.reject("offline"),
    ...over,
  });
}

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
beforeEach(() => {
  appStore.setState(initialAppState());
  stored = ["Kubernetes", " gRPC ", "KUBERNETES", "x".repeat(51)];
  vi.mocked(notify.error).mockClear();
});

describe("Vocabulary page", () => {
  it("lists the cleaned stored words", async () => {
    vocabBackend();
    render(<VocabularyPage />);
    await flush();
    expect(words()).toEqual(["Kubernetes", "gRPC"]);
    expect(document.querySelector(".vocab-counter")!.textContent).toBe("2/100");
  });

  it("adds a trimmed word with Enter, saves and pushes the whole list", async () => {
    const fake = vocabBackend();
    render(<VocabularyPage />);
    await flush();
    fireEvent.change(input(), { target: { value: "  TypeScript  " } });
    fireEvent.keyDown(input(), { key: "Enter" });
    await flush();
    expect(input().value).toBe("");
    const sent = fake.calls.filter((c) => c.command !== "get_settings");
    expect(sent).toEqual([
      { command: "set_prompt_words", args: { words: ["Kubernetes", "gRPC", "TypeScript"] } },
      { command: "push_vocabulary", args: { words: ["Kubernetes", "gRPC", "TypeScript"] } },
    ]);
    expect(words()).toEqual(["Kubernetes", "gRPC", "TypeScript"]);
  });

  it("shows the duplicate note and disables Add for a listed word in other case", async () => {
    vocabBackend();
    render(<VocabularyPage />);
    await flush();
    fireEvent.change(input(), { target: { value: "grpc" } });
    expect(screen.getByText("This word is already in the list")).toBeTruthy();
    expect(addButton().disabled).toBe(true);
  });

  it.each([["a".repeat(51)], ["one two three four five six"]])("cannot add %j and shows no message", async (word) => {
    const fake = vocabBackend();
    render(<VocabularyPage />);
    await flush();
    fireEvent.change(input(), { target: { value: word } });
    fireEvent.keyDown(input(), { key: "Enter" });
    expect(addButton().disabled).toBe(true);
    expect(fake.calls.map((c) => c.command)).toEqual(["get_settings"]);
    expect(document.querySelector(".vocab-duplicate")).toBeNull();
  });

  it("reports a failed save and does not put the word back", async () => {
    vocabBackend({ set_prompt_words: () => Promise.reject("settings.json is read-only") });
    render(<VocabularyPage />);
    await flush();
    fireEvent.change(input(), { target: { value: "new" } });
    fireEvent.click(addButton());
    await flush();
    expect(notify.error).toHaveBeenCalledWith("settings.json is read-only");
    expect(words()).toEqual(["Kubernetes", "gRPC"]);
    expect(input().value).toBe("");
  });

  it("removes a word and ignores removals while saving", async () => {
    let finish!: () => void;
    const fake = vocabBackend({ set_prompt_words: () => new Promise<void>((r) => (finish = r)) });
    render(<VocabularyPage />);
    await flush();
    fireEvent.click(screen.getByLabelText("Remove Kubernetes"));
    fireEvent.click(screen.getByLabelText("Remove gRPC"));
    await act(async () => finish());
    await flush();
    expect(fake.calls.filter((c) => c.command === "set_prompt_words")).toEqual([
      { command: "set_prompt_words", args: { words: ["gRPC"] } },
    ]);
    expect(words()).toEqual(["gRPC"]);
  });

  it.each([
    [79, "normal", false],
    [80, "warning", false],
    [100, "full", true],
    [120, "full", true],
  ])("with %d words the counter is %s", async (n, tone, full) => {
    stored = Array.from({ length: n }, (_, i) => `w${i}`);
    vocabBackend();
    render(<VocabularyPage />);
    await flush();
    expect(document.querySelector(".vocab-counter")!.getAttribute("data-tone")).toBe(tone);
    expect(document.querySelector(".vocab-counter")!.textContent).toBe(`${n}/100`);
    expect(input().disabled).toBe(full);
    expect(input().placeholder).toBe(full ? "Word limit reached (100)" : "Add a word or phrase\u2026");
  });

  it("reloads when the account's words have been fetched", async () => {
    vocabBackend();
    render(<VocabularyPage />);
    await flush();
    stored = ["from", "the", "account"];
    act(() => appStore.getState().bumpVocabSyncTick());
    await flush();
    expect(words()).toEqual(["from", "the", "account"]);
  });

  it("adds nothing before the first load has answered, then keeps the stored words", async () => {
    let answer!: () => void;
    const fake = vocabBackend({
      get_settings: () => new Promise((r) => (answer = () => r({ hotkey: "x", prompt_words: stored }))),
    });
    render(<VocabularyPage />);
    await flush();
    fireEvent.change(input(), { target: { value: "TypeScript" } });
    expect(addButton().disabled).toBe(true);
    fireEvent.keyDown(input(), { key: "Enter" });
    fireEvent.click(addButton());
    await flush();
    expect(fake.calls.map((c) => c.command)).toEqual(["get_settings"]);
    expect(input().value).toBe("TypeScript");

    await act(async () => answer());
    await flush();
    fireEvent.click(addButton());
    await flush();
    expect(fake.calls.filter((c) => c.command === "set_prompt_words")).toEqual([
      { command: "set_prompt_words", args: { words: ["Kubernetes", "gRPC", "TypeScript"] } },
    ]);
    expect(words()).toEqual(["Kubernetes", "gRPC", "TypeScript"]);
  });

  it("can add after a failed first load", async () => {
    const fake = vocabBackend({ get_settings: () => Promise.reject("settings.json: unexpected end") });
    render(<VocabularyPage />);
    await flush();
    fireEvent.change(input(), { target: { value: "TypeScript" } });
    fireEvent.click(addButton());
    await flush();
    expect(fake.calls.filter((c) => c.command === "set_prompt_words")).toEqual([
      { command: "set_prompt_words", args: { words: ["TypeScript"] } },
    ]);
    expect(notify.error).not.toHaveBeenCalled();
  });

  // Motion draws a row that enters at its starting look (faded, no height) before any frame runs.
  it.each([[[] as string[]], [["Kubernetes"]]])("animates a new row in, not the rows first loaded (%j)", async (first) => {
    stored = first;
    const rowOpacities = () =>
      Array.from(document.querySelectorAll(".vocab-row")).map((r) => Number((r.parentElement as HTMLElement).style.opacity));
    MotionGlobalConfig.skipAnimations = false;
    try {
      vocabBackend();
      render(<VocabularyPage />);
      await flush();
      expect(rowOpacities()).toEqual(first.map(() => 1));
      fireEvent.change(input(), { target: { value: "TypeScript" } });
      fireEvent.keyDown(input(), { key: "Enter" });
      await act(async () => {});
      expect(words()).toEqual([...first, "TypeScript"]);
      expect(rowOpacities().at(-1)).toBeLessThan(1);
    } finally {
      MotionGlobalConfig.skipAnimations = true;
    }
  });

  it("shows the empty view without words", async () => {
    stored = "not a list";
    vocabBackend();
    render(<VocabularyPage />);
    await flush();
    expect(screen.getByText("No words yet")).toBeTruthy();
    expect(screen.getByText("Best Practices")).toBeTruthy();
  });
});
