import { BarChart3, CalendarDays, CaseSensitive, Timer, type LucideIcon } from "lucide-react";
import { lookupText, useLanguage } from "../../shared/i18n";
import { useSystemDark } from "../../shared/useSystemDark";
import { useAppStore } from "../store";
import { formatCount, formatDuration } from "./format";

export function UsageCards() {
  useLanguage();
  const stats = useAppStore((s) => s.usageStats);
  const systemDark = useSystemDark();
  const cards: [string, string, LucideIcon][] = [
    ["home.stats.todaySessions", String(stats.todayTranscriptions), CalendarDays],
    ["home.stats.totalSessions", String(stats.totalTranscriptions), BarChart3],
    ["home.stats.characters", formatCount(stats.totalCharacters), CaseSensitive],
    ["home.stats.recTime", formatDuration(stats.totalDurationSecs), Timer],
  ];
  return (
    <div className="usage-grid">
      {cards.map(([key, value, Icon]) => (
        <div key={key} className="usage-card flat-card">
          <Icon className="usage-watermark" style={{ opacity: systemDark ? 0.08 : 0.15 }} aria-hidden="true" />
          <span className="usage-label">{lookupText(key)}</span>
          <span className="usage-value">{value}</span>
        </div>
      ))}
    </div>
  );
}
