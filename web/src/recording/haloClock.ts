// The halo's ping is a CSS animation, and a running one repaints the window at every display
// frame. While samples arrive it is held and moved on with each drawing of the waveform
// instead, so the window is painted once per new data and not at every frame in between. When
// no drawing has come for a moment (the samples stopped), it runs by itself again.
const RUN_ALONE_AFTER_MS = 200;

export class HaloClock {
  private origin = 0;
  private timer = 0;

  constructor(private readonly element: Element) {}

  step(now: number): void {
    const ping = this.animation();
    if (!ping) return;
    if (ping.playState !== "paused") {
      // Take over where the animation stands, so the ping never jumps.
      this.origin = now - Number(ping.currentTime ?? 0);
      ping.pause();
    }
    ping.currentTime = now - this.origin;
    window.clearTimeout(this.timer);
    this.timer = window.setTimeout(() => ping.play(), RUN_ALONE_AFTER_MS);
  }

  stop(): void {
    window.clearTimeout(this.timer);
  }

  private animation(): Animation | undefined {
    return typeof this.element.getAnimations === "function" ? this.element.getAnimations()[0] : undefined;
  }
}
