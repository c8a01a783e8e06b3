import { describe, expect, it } from "vitest";
import { candidateFor, cleanStoredWords, counterTone, isValidWord, matchingWords } from "./vocabRules";

const many = (n: number) => Array.from({ length: n }, (_, i) => `word${i}`);

describe("vocabulary rules", () => {
  it.each([
    ["", false],
    ["a".repeat(50), true],
    ["a".repeat(51), false],
    ["one two three four five", true],
    ["one two three four five six", false],
    ["one  two\tthree", true],
    ["😀".repeat(25), true], // 50 UTF-16 units
    ["😀".repeat(26), false],
  ])("%j valid: %s", (word, valid) => expect(isValidWord(word)).toBe(valid));

  it("cleans the stored list", () => {
    const stored = ["  Kubernetes ", "kubernetes", "x".repeat(51), "", 7, "gRPC", "GRPC", "a b c d e f"];
    expect(cleanStoredWords(stored)).toEqual(["Kubernetes", "gRPC"]);
    expect(cleanStoredWords(null)).toEqual([]);
    expect(cleanStoredWords("word")).toEqual([]);
  });

  it("keeps more than the limit when stored", () => {
    expect(cleanStoredWords(many(120))).toHaveLength(120);
  });

  it.each([
    ["  new  ", [], false, { text: "new", duplicate: false, full: false, canAdd: true }],
    ["KUBERNETES", ["Kubernetes"], false, { text: "KUBERNETES", duplicate: true, full: false, canAdd: false }],
    ["   ", [], false, { text: "", duplicate: false, full: false, canAdd: false }],
    ["new", many(100), false, { text: "new", duplicate: false, full: true, canAdd: false }],
    ["new", many(99), true, { text: "new", duplicate: false, full: false, canAdd: false }],
    ["a b c d e f", [], false, { text: "a b c d e f", duplicate: false, full: false, canAdd: false }],
  ])("candidate from %j", (input, words, busy, expected) => {
    expect(candidateFor(input, words, busy)).toEqual(expected);
  });

  it.each([
    [0, "normal"],
    [79, "normal"],
    [80, "warning"],
    [99, "warning"],
    [100, "full"],
    [120, "full"],
  ])("counter at %d is %s", (n, tone) => expect(counterTone(n)).toBe(tone));

  it("searches ignoring case and blanks around the text", () => {
    expect(matchingWords(["Kubernetes", "gRPC", "kubectl"], "  KUB ")).toEqual(["Kubernetes", "kubectl"]);
    expect(matchingWords(["a", "b"], "  ")).toEqual(["a", "b"]);
  });
});
