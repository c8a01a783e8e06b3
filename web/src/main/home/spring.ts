// A unit-mass spring of stiffness 400 and damping 40: critically damped, so
// the shown level moves towards its target without overshoot.
export const STIFFNESS = 400;
export const DAMPING = 40;

export interface SpringState {
  value: number;
  velocity: number;
}

// Exact solution of the critically damped spring over dt seconds, so the
// result does not depend on the frame rate.
export function stepSpring(state: SpringState, target: number, dt: number): SpringState {
  const omega = Math.sqrt(STIFFNESS); // DAMPING = 2 * omega
  const x0 = state.value - target;
  const v0 = state.velocity;
  const decay = Math.exp(-omega * dt);
  const b = v0 + omega * x0;
  const x = (x0 + b * dt) * decay;
  const v = (v0 - omega * b * dt) * decay;
  return { value: target + x, velocity: v };
}

export function meterBarCount(rowWidth: number): number {
  return Math.max(1, Math.floor((rowWidth + 4) / 10));
}

export function barFill(level: number, bars: number, index: number): number {
  return Math.min(1, Math.max(0, level * bars - index));
}
