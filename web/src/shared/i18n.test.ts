import { afterEach, describe, expect, it } from "vitest";
import { initLanguageFromStorage, lookupText, setLanguage } from "./i18n";
import { en, zh, type TextTree } from "./texts";

function keys(tree: TextTree, prefix = ""): string[] {
  return Object.entries(tree).flatMap(([k, v]) =>
    typeof v === "string" ? [prefix + k] : keys(v, `${prefix}${k}.`),
  );
}

afterEach(() => setLanguage("en"));

describe("text lookup", () => {
  it("has the same keys in both languages", () => {
    expect(keys(zh).sort()).toEqual(keys(en).sort());
  });

  it.each([
    ["en", "nav.history", undefined, "History"],
    ["zh", "nav.history", undefined, "历史"],
    ["en", "history.count", { count: 1 }, "1 entries"],
    ["en", "history.count", { count: 7 }, "7 entries"],
    ["zh", "history.count", { count: 3 }, "3 条记录"],
    ["en", "history.noResults", { query: "<b>x</b>" }, 'No results for "<b>x</b>"'],
    ["zh", "vocabulary.noResults", { query: "a&b" }, '未找到"a&b"的相关词语'],
    ["en", "settings.hotkey.pressCombo", undefined, "Press a key combination..."],
    ["zh", "settings.hotkey.pressCombo", undefined, "按下组合键..."],
    ["en", "history.search", undefined, "Search history\u2026"],
    ["en", "no.such.key", undefined, "no.such.key"],
    ["zh", "nav", undefined, "nav"],
    ["fr", "nav.home", undefined, "Home"],
  ])("in %s, %s reads as expected", (lang, key, values, expected) => {
    setLanguage(lang);
    expect(lookupText(key, values)).toBe(expected);
  });

  it("falls back to English for a key missing in the current language", () => {
    const zhHome = (zh.nav as TextTree);
    const saved = zhHome.home;
    delete zhHome.home;
    try {
      setLanguage("zh");
      expect(lookupText("nav.home")).toBe("Home");
    } finally {
      zhHome.home = saved;
    }
  });

  it("uses only the single-character ellipsis outside the hotkey prompt", () => {
    for (const lang of ["en", "zh"]) {
      setLanguage(lang);
      for (const key of keys(en)) {
        if (key === "settings.hotkey.pressCombo") continue;
        expect(lookupText(key)).not.toContain("...");
      }
    }
  });

  it.each([
    [null, "Home"],
    ["zh", "主页"],
    ["de", "Home"],
  ])("takes the stored language %s at page load", (stored, expected) => {
    if (stored !== null) localStorage.setItem("ui_lang", stored);
    initLanguageFromStorage();
    expect(lookupText("nav.home")).toBe(expected);
    expect(localStorage.getItem("ui_lang")).toBe(stored);
  });
});
