// Bar levels and waveform geometry of the recording overlay. Kept free of the
// DOM so the rules can be checked on their own.

export const BAR_COUNT = 32;
export const LEVEL_GAIN = 60;
export const MIN_HALF_HEIGHT = 1.5;
export const HEIGHT_FACTOR = 0.44;
export const CANVAS_WIDTH = 168;
export const CANVAS_HEIGHT = 28;
const KEEP = 0.8;
const TAKE = 0.2;

// The raw level of every bar for one payload of samples.
export function rawLevels(samples: ArrayLike<number>): number[] {
  const n = samples.length;
  const levels = new Array<number>(BAR_COUNT).fill(0);
  if (n >= BAR_COUNT) {
    for (let b = 0; b < BAR_COUNT; b++) {
      const from = Math.floor((b * n) / BAR_COUNT);
      const to = Math.floor(((b + 1) * n) / BAR_COUNT);
      let peak = 0;
      for (let i = from; i < to; i++) peak = Math.max(peak, Math.abs(samples[i]));
      levels[b] = peak;
    }
    return levels;
  }
  // Fewer samples than bars: interpolate between neighbouring samples.
  for (let b = 0; b < BAR_COUNT; b++) {
    const p = (b / (BAR_COUNT - 1)) * (n - 1);
    const g = Math.floor(p);
    const t = p - g;
    if (g >= n - 1) levels[b] = n > 0 ? Math.abs(samples[n - 1]) : 0;
    else levels[b] = Math.abs(samples[g]) * (1 - t) + Math.abs(samples[g + 1]) * t;
  }
  return levels;
}

export function smoothLevels(previous: readonly number[], raw: readonly number[]): number[] {
  return previous.map((old, b) => old * KEEP + raw[b] * TAKE);
}

export interface BarGeometry {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
  opacity: number;
}

export function barGeometry(bar: number, level: number): BarGeometry {
  const slot = CANVAS_WIDTH / BAR_COUNT;
  const centre = CANVAS_HEIGHT / 2;
  const v = Math.min(level * LEVEL_GAIN, 1);
  const half = Math.max(MIN_HALF_HEIGHT, v * CANVAS_HEIGHT * HEIGHT_FACTOR);
  return {
    x: bar * slot + 0.5,
    y: centre - half,
    width: slot - 1,
    height: 2 * half,
    radius: Math.min(1.5, half * 0.3),
    opacity: 0.5 + 0.5 * v,
  };
}

// The CSS hsl() to sRGB rule, for a token such as "38 92% 52%".
export function hslTripleToRgb(triple: string): [number, number, number] | null {
  const m = triple.trim().match(/^(-?[\d.]+)(?:deg)?[\s,]+([\d.]+)%[\s,]+([\d.]+)%$/);
  if (!m) return null;
  const h = ((Number(m[1]) % 360) + 360) % 360;
  const s = Math.min(Math.max(Number(m[2]) / 100, 0), 1);
  const l = Math.min(Math.max(Number(m[3]) / 100, 0), 1);
  const a = s * Math.min(l, 1 - l);
  const channel = (n: number) => {
    const k = (n + h / 30) % 12;
    return Math.round((l - a * Math.max(Math.min(k - 3, 9 - k, 1), -1)) * 255);
  };
  return [channel(0), channel(8), channel(4)];
}

export function formatTimer(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  return `${minutes}:${String(rest).padStart(2, "0")}`;
}
