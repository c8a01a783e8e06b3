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

  // The spring is stepped once per display frame while it moves; at rest no frame is asked for
  // until the target changes, so a steady level costs nothing.
  useEffect(() => {
    let frame = 0;
    let last = performance.now();
    const tick = (now: number) => {
      const dt = Math.min(0.1, Math.max(0, (now - last) / 1000));
      last = now;
      const goal = targetRef.current;
      let next = stepSpring(spring.current, goal, dt);
      const resting = Math.abs(next.value - goal) < 1e-4 && Math.abs(next.velocity) < 1e-3;
      if (resting) next = { value: goal, velocity: 0 };
      spring.current = next;
      setShown((prev) => (Math.abs(prev - next.value) > 1e-4 || resting ? next.value : prev));
      frame = resting ? 0 : requestAnimationFrame(tick);
    };
    const now = spring.current;
    if (now.value !== target || now.velocity !== 0) frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [target]);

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
