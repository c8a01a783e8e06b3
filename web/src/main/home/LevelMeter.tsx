import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { barFill, meterBarCount, stepSpring, type SpringState } from "./spring";

// Bars filled from the left by the shown level, which follows the target
// through the spring; the shown level starts at 0 each time the meter appears.
export function LevelMeter({ target }: { target: number }) {
  const row = useRef<HTMLDivElement>(null);
  const [bars, setBars] = useState(20);
  const [shown, setShown] = useState(0);
  const spring = useRef<SpringState>({ value: 0, velocity: 0 });
  const targetRef = useRef(target);
  targetRef.current = target;

  useLayoutEffect(() => {
    const el = row.current;
    if (!el) return;
    const measure = () => setBars(meterBarCount(el.getBoundingClientRect().width));
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    let frame = 0;
    let last = performance.now();
    const tick = (now: number) => {
      const dt = Math.min(0.1, Math.max(0, (now - last) / 1000));
      last = now;
      spring.current = stepSpring(spring.current, targetRef.current, dt);
      setShown((prev) => (Math.abs(prev - spring.current.value) > 1e-4 ? spring.current.value : prev));
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, []);

  return (
    <div ref={row} className="level-meter" role="meter" aria-valuemin={0} aria-valuemax={1} aria-valuenow={shown}>
      {Array.from({ length: bars }, (_, i) => (
        <span
          key={i}
          className="level-bar"
          style={{
            background: `color-mix(in srgb, hsl(var(--primary)) ${barFill(shown, bars, i) * 100}%, hsl(var(--muted) / 0.4))`,
          }}
        />
      ))}
    </div>
  );
}
