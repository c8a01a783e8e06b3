import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HaloClock } from "./haloClock";

// A stand-in for the halo's running CSS animation.
function fakePing(currentTime: number) {
  const ping = {
    playState: "running" as AnimationPlayState,
    currentTime: currentTime as number | null,
    pause: vi.fn(() => void (ping.playState = "paused")),
    play: vi.fn(() => void (ping.playState = "running")),
  };
  const element = { getAnimations: () => [ping] } as unknown as Element;
  return { ping, element };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("halo clock", () => {
  it("holds the ping and moves it on with each drawing, from where it stood", () => {
    const { ping, element } = fakePing(300);
    const clock = new HaloClock(element);
    clock.step(1000);
    expect(ping.pause).toHaveBeenCalledTimes(1);
    expect(ping.currentTime).toBe(300);
    clock.step(1040);
    expect(ping.currentTime).toBe(340);
    expect(ping.pause).toHaveBeenCalledTimes(1);
  });

  it("lets the ping run by itself when the drawings stop, and takes it over again", () => {
    const { ping, element } = fakePing(0);
    const clock = new HaloClock(element);
    clock.step(500);
    vi.advanceTimersByTime(150);
    clock.step(650);
    vi.advanceTimersByTime(199);
    expect(ping.play).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(ping.play).toHaveBeenCalledTimes(1);
    // It ran on by itself meanwhile; the next drawing continues from there.
    ping.currentTime = 900;
    clock.step(2000);
    expect(ping.currentTime).toBe(900);
    clock.stop();
    vi.advanceTimersByTime(1000);
    expect(ping.play).toHaveBeenCalledTimes(1);
  });

  it("does nothing where the page has no animations", () => {
    const clock = new HaloClock({} as Element);
    expect(() => clock.step(10)).not.toThrow();
  });
});
