import { describe, expect, it } from "vitest";
import { barGeometry, formatTimer, hslTripleToRgb, rawLevels, smoothLevels } from "./levels";

describe("raw bar levels", () => {
  it("takes the peak of 20 consecutive samples from a payload of 640", () => {
    const samples = new Array(640).fill(0);
    for (let b = 0; b < 32; b++) {
      samples[b * 20 + (b % 20)] = b % 2 === 0 ? b / 100 : -b / 100;
      samples[b * 20 + ((b + 7) % 20)] = b / 200;
    }
    const levels = rawLevels(samples);
    levels.forEach((level, b) => expect(level).toBeCloseTo(b / 100, 10));
  });

  it("keeps a peak at a slot edge inside its own bar", () => {
    const samples = new Array(64).fill(0);
    samples[1] = 0.5; // bar 0 covers samples 0 and 1
    samples[2] = -0.25; // bar 1 starts here
    const levels = rawLevels(samples);
    expect(levels.slice(0, 3)).toEqual([0.5, 0.25, 0]);
  });

  it("interpolates between neighbours for a payload of 10 samples", () => {
    const samples = [0, -0.9, 0.2, 0.3, -0.4, 0.5, 0.6, 0.7, -0.8, 1];
    const levels = rawLevels(samples);
    for (let b = 0; b < 32; b++) {
      const p = (b * 9) / 31;
      const g = Math.floor(p);
      const t = p - g;
      const expected = g >= 9 ? 1 : Math.abs(samples[g]) * (1 - t) + Math.abs(samples[g + 1]) * t;
      expect(levels[b]).toBeCloseTo(expected, 12);
    }
    expect(levels[0]).toBe(0);
    expect(levels[31]).toBe(1);
  });

  it.each([
    [[-0.3], 0.3],
    [[], 0],
  ])("gives every bar the same level for %j", (samples, level) => {
    expect(rawLevels(samples)).toEqual(new Array(32).fill(level));
  });

  it("lets the bars fall by 0.8 per empty payload", () => {
    let levels = new Array(32).fill(0.5);
    levels = smoothLevels(levels, rawLevels([]));
    levels = smoothLevels(levels, rawLevels([]));
    levels.forEach((l) => expect(l).toBeCloseTo(0.32, 12));
  });

  it("moves a fifth of the way toward the new level", () => {
    const next = smoothLevels(new Array(32).fill(0.1), new Array(32).fill(0.6));
    next.forEach((l) => expect(l).toBeCloseTo(0.2, 12));
  });
});

describe("bar geometry", () => {
  it("draws silence as 3 px bars at half opacity", () => {
    const bar = barGeometry(0, 0);
    expect(bar).toMatchObject({ x: 0.5, y: 12.5, width: 4.25, height: 3, opacity: 0.5 });
    expect(bar.radius).toBeCloseTo(0.45, 12);
  });

  it.each([1 / 60, 0.5, 1])("draws a full bar at level %d", (level) => {
    const bar = barGeometry(31, level);
    expect(bar.height).toBeCloseTo(24.64, 10);
    expect(bar.y).toBeCloseTo(14 - 12.32, 10);
    expect(bar.x).toBeCloseTo(31 * 5.25 + 0.5, 10);
    expect(bar.radius).toBe(1.5);
    expect(bar.opacity).toBe(1);
  });

  it("grows with the level below the limit", () => {
    const bar = barGeometry(3, 1 / 120);
    expect(bar.height).toBeCloseTo(12.32, 10);
    expect(bar.opacity).toBeCloseTo(0.75, 10);
  });
});

describe("HSL token to RGB", () => {
  it.each([
    ["38 92% 52%", [245, 163, 20]],
    ["38 80% 35%", [161, 108, 18]],
    ["0 0% 100%", [255, 255, 255]],
    ["0 0% 0%", [0, 0, 0]],
    ["120 100% 50%", [0, 255, 0]],
    [" 240 100% 50% ", [0, 0, 255]],
  ])("%s gives %j", (triple, rgb) => {
    expect(hslTripleToRgb(triple)).toEqual(rgb);
  });

  it("refuses what is not a triple", () => {
    expect(hslTripleToRgb("")).toBeNull();
    expect(hslTripleToRgb("red")).toBeNull();
  });
});

describe("timer format", () => {
  it.each([
    [0, "0:00"],
    [5, "0:05"],
    [59, "0:59"],
    [60, "1:00"],
    [61, "1:01"],
    [600, "10:00"],
    [3599, "59:59"],
  ])("%d s reads %s", (seconds, text) => {
    expect(formatTimer(seconds)).toBe(text);
  });
});
