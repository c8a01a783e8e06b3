import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../shared/i18n";
import { installFakeBridge } from "../test/fakeBridge";
import { connectOverlay } from "./connect";
import { Overlay, type OverlayHandlers } from "./Overlay";

interface DrawnBar {
  fillStyle: string;
  alpha: number;
  rect: number[];
}

// Records what the overlay draws instead of painting pixels.
function stubCanvas() {
  const frames: DrawnBar[][] = [];
  let current: DrawnBar[] = [];
  const ctx = {
    fillStyle: "",
    globalAlpha: 1,
    setTransform: vi.fn(),
    clearRect: () => {
      current = [];
      frames.push(current);
    },
    beginPath: vi.fn(),
    roundRect: (...rect: number[]) => current.push({ fillStyle: ctx.fillStyle, alpha: ctx.globalAlpha, rect }),
    fill: vi.fn(),
  };
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(() => ctx as unknown as CanvasRenderingContext2D);
  return frames;
}

let handlers: OverlayHandlers;
function mount() {
  const fake = installFakeBridge();
  render(<Overlay onReady={(h) => (handlers = h)} />);
  const connect = () => connectOverlay(handlers);
  return { fake, connect };
}

// Drawings wait for the next display frame.
const nextFrame = () => act(() => vi.advanceTimersByTime(17));

beforeEach(() => {
  vi.useFakeTimers();
  document.documentElement.classList.add("dark");
  document.documentElement.style.setProperty("--primary", "38 92% 52%");
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.documentElement.style.removeProperty("--primary");
  setLanguage("en");
});

describe("recording overlay", () => {
  it.each([
    ["transcribing", "Transcribing\u2026"],
    ["inputting", "Typing\u2026"],
    ["idle", "Processing\u2026"],
    ["error", ""],
  ])("shows the spinner and the text of %s", async (view, text) => {
    const { fake, connect } = mount();
    await act(connect);
    expect(fake.api.window.setShadow).toHaveBeenCalledWith(false);
    act(() => fake.emit("state_changed", view));
    expect(document.querySelector(".overlay-spinner")).not.toBeNull();
    expect(document.querySelector(".overlay-status")!.textContent).toBe(text);
  });

  it("counts seconds while recording and keeps them afterwards", async () => {
    stubCanvas();
    const { fake, connect } = mount();
    await act(connect);
    act(() => fake.emit("state_changed", "recording"));
    act(() => fake.emit("recording_reset"));
    expect(screen.getByText("0:00")).toBeTruthy();
    act(() => vi.advanceTimersByTime(59_000));
    expect(screen.getByText("0:59")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1_000));
    expect(screen.getByText("1:00")).toBeTruthy();
    act(() => fake.emit("state_changed", "transcribing"));
    act(() => vi.advanceTimersByTime(5_000));
    act(() => fake.emit("state_changed", "recording"));
    expect(screen.getByText("1:00")).toBeTruthy();
    act(() => fake.emit("recording_reset"));
    expect(screen.getByText("0:00")).toBeTruthy();
  });

  it("does not restart the timer when the reset follows the state", async () => {
    stubCanvas();
    const { fake, connect } = mount();
    await act(connect);
    act(() => fake.emit("state_changed", "recording"));
    act(() => vi.advanceTimersByTime(600));
    act(() => fake.emit("recording_reset"));
    act(() => vi.advanceTimersByTime(400));
    // The first tick comes one second after the view became "recording".
    expect(screen.getByText("0:01")).toBeTruthy();
  });

  it("listens to audio only while recording and draws 32 bars in the primary colour", async () => {
    const frames = stubCanvas();
    const { fake, connect } = mount();
    await act(connect);
    expect(fake.listenerCount("audio_data")).toBe(0);
    act(() => fake.emit("recording_reset"));
    await act(async () => {});
    expect(fake.listenerCount("audio_data")).toBe(1);

    act(() => fake.emit("audio_data", new Array(640).fill(0.5)));
    await nextFrame();
    const last = frames[frames.length - 1];
    expect(last).toHaveLength(32);
    // One payload moves a fifth of the way: 0.1 x 60 is beyond full height.
    expect(last[0]).toMatchObject({ fillStyle: "rgb(245, 163, 20)", alpha: 1 });
    expect(last[0].rect[3]).toBeCloseTo(24.64, 10);

    act(() => fake.emit("state_changed", "transcribing"));
    expect(fake.listenerCount("audio_data")).toBe(0);
    const drawn = frames.length;
    act(() => fake.emit("audio_data", new Array(640).fill(0.5)));
    await nextFrame();
    expect(frames.length).toBe(drawn);
  });

  it("draws at most once per display frame, and only what changed", async () => {
    const frames = stubCanvas();
    const { fake, connect } = mount();
    await act(connect);
    act(() => fake.emit("recording_reset"));
    await act(async () => {});
    await nextFrame();
    const start = frames.length;

    // Three payloads within one frame: each moves the levels, one drawing shows the sum.
    for (let i = 0; i < 3; i++) act(() => fake.emit("audio_data", new Array(640).fill(0.001)));
    expect(frames.length).toBe(start);
    await nextFrame();
    expect(frames.length).toBe(start + 1);
    const level = 0.001 * (1 - 0.8 ** 3);
    expect(frames[frames.length - 1][0].alpha).toBeCloseTo(0.5 + 0.5 * level * 60, 10);

    // Nothing arrives: nothing is drawn.
    await nextFrame();
    expect(frames.length).toBe(start + 1);
  });

  it("skips a drawing that equals the one on the canvas", async () => {
    const frames = stubCanvas();
    const { fake, connect } = mount();
    await act(connect);
    act(() => fake.emit("recording_reset"));
    await act(async () => {});
    await nextFrame();
    const start = frames.length;
    for (let i = 0; i < 5; i++) {
      act(() => fake.emit("audio_data", new Array(640).fill(0)));
      await nextFrame();
    }
    expect(frames.length).toBe(start);
  });

  it("draws silence after a reset", async () => {
    const frames = stubCanvas();
    const { fake, connect } = mount();
    await act(connect);
    act(() => fake.emit("recording_reset"));
    await act(async () => {});
    act(() => fake.emit("audio_data", []));
    await nextFrame();
    const last = frames[frames.length - 1];
    expect(last.every((bar) => bar.rect[3] === 3 && bar.alpha === 0.5 && bar.fillStyle === "rgb(245, 163, 20)")).toBe(true);
  });
});
