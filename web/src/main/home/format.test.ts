import { describe, expect, it } from "vitest";
import { formatCount, formatDuration } from "./format";
import { recordKeyPress, savedHotkeyCaps, type KeyPress } from "./hotkeyKeys";

describe("usage figures", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.0K"],
    [1050, "1.1K"],
    [1049, "1.0K"],
    [12345, "12.3K"],
    [999_950, "1000.0K"],
    [1_000_000, "1.0M"],
    [2_450_000, "2.5M"],
  ])("count %d reads %s", (n, text) => expect(formatCount(n)).toBe(text));

  it.each([
    [0, "0s"],
    [59, "59s"],
    [60, "1m"],
    [61, "1m 1s"],
    [3599, "59m 59s"],
    [3600, "1h"],
    [3661, "1h 1m"],
    [7322, "2h 2m"],
  ])("duration %d reads %s", (s, text) => expect(formatDuration(s)).toBe(text));
});

describe("hot-key caps", () => {
  it.each([
    ["Ctrl+Shift+KeyV", ["Ctrl", "Shift", "V"]],
    ["Ctrl+Shift+Numpad1", ["Ctrl", "Shift", "Num1"]],
    ["Alt+Minus", ["Alt", "-"]],
    ["Win+Digit7", ["Win", "7"]],
    ["Ctrl+Backslash", ["Ctrl", "\\"]],
    ["Ctrl+Quote", ["Ctrl", "'"]],
    ["Ctrl+Backquote", ["Ctrl", "`"]],
    ["Alt+Space", ["Alt", "Space"]],
    ["Shift+F5", ["Shift", "F5"]],
    ["Ctrl+ArrowUp", ["Ctrl", "ArrowUp"]],
  ])("%s shows as %j", (hotkey, caps) => expect(savedHotkeyCaps(hotkey)).toEqual(caps));
});

const press = (over: Partial<KeyPress>): KeyPress => ({
  key: "",
  code: "",
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...over,
});

describe("key recorder", () => {
  it.each([
    ["Shift alone", press({ key: "Shift", code: "ShiftLeft", shiftKey: true }), { kind: "modifiers", shown: ["Shift"] }],
    ["A alone", press({ key: "a", code: "KeyA" }), { kind: "ignore" }],
    ["Shift and A", press({ key: "A", code: "KeyA", shiftKey: true }), { kind: "taken", hotkey: "Shift+KeyA", shown: ["Shift", "A"] }],
    [
      "all modifiers and Space",
      press({ key: " ", code: "Space", ctrlKey: true, altKey: true, metaKey: true }),
      { kind: "taken", hotkey: "Ctrl+Alt+Win+Space", shown: ["Ctrl", "Alt", "Win", "Space"] },
    ],
    ["Shift and 1", press({ key: "!", code: "Digit1", shiftKey: true }), { kind: "taken", hotkey: "Shift+Digit1", shown: ["Shift", "1"] }],
    ["Alt and Minus", press({ key: "-", code: "Minus", altKey: true }), { kind: "taken", hotkey: "Alt+Minus", shown: ["Alt", "Minus"] }],
    ["Ctrl and Numpad1", press({ key: "1", code: "Numpad1", ctrlKey: true }), { kind: "taken", hotkey: "Ctrl+Numpad1", shown: ["Ctrl", "Numpad1"] }],
    ["Escape with modifiers", press({ key: "Escape", code: "Escape", ctrlKey: true, shiftKey: true }), { kind: "cancel" }],
    ["Meta while Ctrl", press({ key: "Meta", code: "MetaLeft", ctrlKey: true, metaKey: true }), { kind: "modifiers", shown: ["Ctrl", "Win"] }],
    // The webview names the Super key "Super" and leaves metaKey unset on its own press.
    ["Super while Ctrl", press({ key: "Super", code: "OSLeft", ctrlKey: true }), { kind: "modifiers", shown: ["Ctrl", "Win"] }],
  ])("%s", (_, e, step) => expect(recordKeyPress(e)).toEqual(step));
});
