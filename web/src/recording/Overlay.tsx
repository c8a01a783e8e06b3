import { Mic } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { listen, type Unlisten } from "../bridge";
import { lookupText } from "../shared/i18n";
import { WaveformPainter } from "./drawWaveform";
import { HaloClock } from "./haloClock";
import { BAR_COUNT, CANVAS_HEIGHT, CANVAS_WIDTH, formatTimer, rawLevels, smoothLevels } from "./levels";

const STATUS_KEYS: Record<string, string> = {
  transcribing: "recording.transcribing",
  inputting: "recording.inputting",
  idle: "recording.processing",
};

export function Overlay({ onReady }: { onReady?: (handlers: OverlayHandlers) => void }) {
  const [view, setView] = useState("idle");
  const [seconds, setSeconds] = useState(0);
  const levels = useRef<number[]>(new Array(BAR_COUNT).fill(0));
  const canvas = useRef<HTMLCanvasElement>(null);
  const halo = useRef<HTMLSpanElement>(null);
  const painter = useRef<WaveformPainter | null>(null);
  const haloClock = useRef<HaloClock | null>(null);
  const frame = useRef(0);

  // New levels are drawn at the next display frame: payloads that arrive within one frame give
  // one drawing, and nothing is drawn while no payload comes.
  const redraw = () => {
    if (frame.current) return;
    frame.current = requestAnimationFrame((now) => {
      frame.current = 0;
      painter.current?.draw(levels.current);
      haloClock.current?.step(now);
    });
  };

  useEffect(() => {
    onReady?.({
      reset: () => {
        setSeconds(0);
        setView("recording");
        levels.current = new Array(BAR_COUNT).fill(0);
        redraw();
      },
      setView,
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const recording = view === "recording";

  // The timer and the audio listener live exactly as long as the recording
  // view; a reset inside it zeroes the count without restarting the timer.
  useEffect(() => {
    if (!recording) return;
    const timer = window.setInterval(() => setSeconds((s) => s + 1), 1000);
    let unlisten: Unlisten | null = null;
    let ended = false;
    listen<number[]>("audio_data", (samples) => {
      levels.current = smoothLevels(levels.current, rawLevels(Array.isArray(samples) ? samples : []));
      redraw();
    }).then(
      (off) => (ended ? off() : (unlisten = off)),
      (e) => console.error("Failed to listen to audio data:", e),
    );
    return () => {
      ended = true;
      window.clearInterval(timer);
      unlisten?.();
    };
  }, [recording]);

  useEffect(() => {
    if (!recording || !canvas.current || !halo.current) return;
    const dpr = Math.max(1, Math.round(window.devicePixelRatio || 1));
    canvas.current.width = CANVAS_WIDTH * dpr;
    canvas.current.height = CANVAS_HEIGHT * dpr;
    painter.current = new WaveformPainter(canvas.current);
    painter.current.draw(levels.current);
    const clock = new HaloClock(halo.current);
    haloClock.current = clock;
    return () => {
      cancelAnimationFrame(frame.current);
      frame.current = 0;
      clock.stop();
      painter.current = null;
      haloClock.current = null;
    };
  }, [recording]);

  const statusKey = STATUS_KEYS[view];
  return (
    <div className="overlay">
      <div className="overlay-pill">
        {recording ? (
          <>
            <span className="overlay-mic">
              <span ref={halo} className="overlay-halo" />
              <Mic fill="currentColor" />
            </span>
            <canvas ref={canvas} className="overlay-canvas" width={CANVAS_WIDTH} height={CANVAS_HEIGHT} />
            <span className="overlay-divider" />
            <span className="overlay-timer">{formatTimer(seconds)}</span>
          </>
        ) : (
          <>
            <span className="overlay-spinner-box">
              <span className="overlay-spinner" />
            </span>
            <span className="overlay-status">{statusKey ? lookupText(statusKey) : ""}</span>
          </>
        )}
      </div>
    </div>
  );
}

export interface OverlayHandlers {
  reset(): void;
  setView(view: string): void;
}
