import { BAR_COUNT, CANVAS_HEIGHT, CANVAS_WIDTH, barGeometry, hslTripleToRgb } from "./levels";

// Used when the token cannot be read (the dark --primary).
const FALLBACK_RGB: [number, number, number] = [245, 163, 20];

function barColour(): [number, number, number] {
  const token = getComputedStyle(document.documentElement).getPropertyValue("--primary");
  return hslTripleToRgb(token) ?? FALLBACK_RGB;
}

// Draws the bars on one canvas. The colour is read once per canvas (the overlay's look never
// changes while it records), and a drawing that would equal the one on the canvas is skipped,
// so silence costs no painting.
export class WaveformPainter {
  private readonly colour: string;
  private drawn = "";

  constructor(private readonly canvas: HTMLCanvasElement) {
    const [r, g, b] = barColour();
    this.colour = `rgb(${r}, ${g}, ${b})`;
  }

  // The canvas was resized, which clears it.
  cleared(): void {
    this.drawn = "";
  }

  draw(levels: readonly number[]): void {
    const bars = Array.from({ length: BAR_COUNT }, (_, bar) => barGeometry(bar, levels[bar] ?? 0));
    // Finer than a device pixel and than 8-bit alpha: equal keys draw equal pixels.
    const key = bars.map((g) => `${Math.round(g.height * 64)}:${Math.round(g.opacity * 1024)}`).join(",");
    if (key === this.drawn) return;
    const ctx = this.canvas.getContext("2d");
    if (!ctx) return;
    this.drawn = key;
    // Draw in the 168 by 28 units of the design whatever the backing scale.
    const scale = this.canvas.width / CANVAS_WIDTH;
    ctx.setTransform(scale, 0, 0, scale, 0, 0);
    ctx.clearRect(0, 0, CANVAS_WIDTH, CANVAS_HEIGHT);
    ctx.fillStyle = this.colour;
    for (const geo of bars) {
      ctx.globalAlpha = geo.opacity;
      ctx.beginPath();
      ctx.roundRect(geo.x, geo.y, geo.width, geo.height, geo.radius);
      ctx.fill();
    }
    ctx.globalAlpha = 1;
  }
}
