import { BAR_COUNT, CANVAS_HEIGHT, CANVAS_WIDTH, barGeometry, hslTripleToRgb } from "./levels";

// Used when the token cannot be read (the dark --primary).
const FALLBACK_RGB: [number, number, number] = [245, 163, 20];

function barColour(): [number, number, number] {
  const token = getComputedStyle(document.documentElement).getPropertyValue("--primary");
  return hslTripleToRgb(token) ?? FALLBACK_RGB;
}

export function drawWaveform(canvas: HTMLCanvasElement, levels: readonly number[]): void {
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  // Draw in the 168 by 28 units of the design whatever the backing scale.
  const scale = canvas.width / CANVAS_WIDTH;
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  ctx.clearRect(0, 0, CANVAS_WIDTH, CANVAS_HEIGHT);
  const [r, g, b] = barColour();
  for (let bar = 0; bar < BAR_COUNT; bar++) {
    const geo = barGeometry(bar, levels[bar] ?? 0);
    ctx.fillStyle = `rgba(${r}, ${g}, ${b}, ${geo.opacity})`;
    ctx.beginPath();
    ctx.roundRect(geo.x, geo.y, geo.width, geo.height, geo.radius);
    ctx.fill();
  }
}
