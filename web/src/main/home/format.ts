// Halves round upward; the fixed tenth keeps "1000.0K" rather than "1M".
function tenths(n: number, unit: number): string {
  return (Math.floor((n * 10) / unit + 0.5) / 10).toFixed(1);
}

export function formatCount(n: number): string {
  if (n >= 1_000_000) return `${tenths(n, 1_000_000)}M`;
  if (n >= 1_000) return `${tenths(n, 1_000)}K`;
  return String(n);
}

export function formatDuration(seconds: number): string {
  const s = Math.floor(seconds);
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  const r = s % 60;
  if (m < 60) return r === 0 ? `${m}m` : `${m}m ${r}s`;
  const h = Math.floor(m / 60);
  const q = m % 60;
  return q === 0 ? `${h}h` : `${h}h ${q}m`;
}
