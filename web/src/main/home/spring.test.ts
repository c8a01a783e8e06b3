import { describe, expect, it } from "vitest";
import { barFill, meterBarCount, stepSpring } from "./spring";

describe("level spring", () => {
  it("reaches its target without overshoot whatever the frame length", () => {
    for (const dt of [1 / 240, 1 / 60, 1 / 20]) {
      let s = { value: 0, velocity: 0 };
      let max = 0;
      for (let t = 0; t < 1; t += dt) {
        s = stepSpring(s, 0.7, dt);
        max = Math.max(max, s.value);
      }
      expect(max).toBeLessThanOrEqual(0.7 + 1e-9);
      expect(s.value).toBeCloseTo(0.7, 4);
    }
  });

  it("agrees with a finely integrated spring", () => {
    let exact = { value: 0.2, velocity: 0 };
    let x = 0.2;
    let v = 0;
    const h = 1e-5;
    for (let i = 0; i < 5000; i++) {
      const a = -400 * (x - 1) - 40 * v;
      v += a * h;
      x += v * h;
    }
    exact = stepSpring(exact, 1, 0.05);
    expect(exact.value).toBeCloseTo(x, 3);
  });
});

describe("level meter", () => {
  it.each([
    [0, 1],
    [5, 1],
    [196, 20],
    [200, 20],
    [206, 21],
  ])("a row of %d px holds %d bars", (w, n) => expect(meterBarCount(w)).toBe(n));

  it("fills the bars from the left, the last one in part", () => {
    const fills = Array.from({ length: 10 }, (_, i) => barFill(0.35, 10, i));
    expect(fills.slice(0, 3)).toEqual([1, 1, 1]);
    expect(fills[3]).toBeCloseTo(0.5, 10);
    expect(fills.slice(4)).toEqual([0, 0, 0, 0, 0, 0]);
  });
});
