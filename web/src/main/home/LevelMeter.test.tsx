import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LevelMeter } from "./LevelMeter";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const shown = () => Number(document.querySelector(".level-meter")!.getAttribute("aria-valuenow"));

describe("level meter", () => {
  it("asks for display frames only while the shown level moves", () => {
    const frames = vi.spyOn(window, "requestAnimationFrame");
    const view = render(<LevelMeter target={0} />);
    act(() => vi.advanceTimersByTime(1000));
    expect(frames).not.toHaveBeenCalled();

    view.rerender(<LevelMeter target={0.5} />);
    act(() => vi.advanceTimersByTime(100));
    expect(shown()).toBeGreaterThan(0);
    expect(shown()).toBeLessThan(0.5);
    act(() => vi.advanceTimersByTime(2000));
    expect(shown()).toBe(0.5);

    const asked = frames.mock.calls.length;
    act(() => vi.advanceTimersByTime(1000));
    expect(frames.mock.calls.length).toBe(asked);
  });
});
