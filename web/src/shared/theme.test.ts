import { describe, expect, it } from "vitest";
import { fakeColourScheme } from "../test/fakeColourScheme";
import { applyTheme, onSystemSchemeChange, storedTheme } from "./theme";

const isDark = () => document.documentElement.classList.contains("dark");


describe("applyTheme", () => {
  it.each([
    ["light", false, false],
    ["light", true, false],
    ["dark", false, true],
    ["dark", true, true],
    ["system", false, false],
    ["system", true, true],
  ] as const)("theme %s with a dark platform %s gives dark %s and is stored", (theme, platformDark, dark) => {
    fakeColourScheme(platformDark);
    applyTheme(theme);
    expect(isDark()).toBe(dark);
    expect(localStorage.getItem("theme")).toBe(theme);
  });

  it("removes the dark class when switching back to light", () => {
    fakeColourScheme(false);
    applyTheme("dark");
    applyTheme("light");
    expect(isDark()).toBe(false);
  });

  it("works without a colour-scheme query", () => {
    delete (window as { matchMedia?: unknown }).matchMedia;
    applyTheme("system");
    expect(isDark()).toBe(false);
  });
});

describe("stored theme", () => {
  it.each([
    [null, "system"],
    ["dark", "dark"],
    ["light", "light"],
    ["purple", "system"],
  ])("stored %s reads as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("theme", stored);
    expect(storedTheme()).toBe(expected);
  });
});

describe("platform colour scheme", () => {
  it("reports changes until unsubscribed", () => {
    const scheme = fakeColourScheme(false);
    const seen: boolean[] = [];
    const off = onSystemSchemeChange((dark) => seen.push(dark));
    scheme.switchTo(true);
    off();
    scheme.switchTo(false);
    expect(seen).toEqual([true]);
  });
});
