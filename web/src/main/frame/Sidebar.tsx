import { BookOpen, History, Mic, type LucideIcon } from "lucide-react";
import { lookupText, useLanguage } from "../../shared/i18n";
import { Button } from "../../shared/ui/Button";
import type { PageId } from "./pages";
import { AccountArea } from "../account/AccountArea";

interface NavEntry {
  id: PageId;
  labelKey: string;
  icon: LucideIcon;
  // Current pages show the filled form of their icon.
  fillWhenCurrent: boolean;
}

const NAV: NavEntry[] = [
  { id: "home", labelKey: "nav.home", icon: Mic, fillWhenCurrent: true },
  { id: "history", labelKey: "nav.history", icon: History, fillWhenCurrent: false },
  { id: "vocabulary", labelKey: "nav.vocabulary", icon: BookOpen, fillWhenCurrent: true },
];

export function Sidebar({ current, onNavigate, onOpenSettings }: {
  current: PageId;
  onNavigate: (page: PageId) => void;
  onOpenSettings: () => void;
}) {
  useLanguage();
  return (
    <aside className="sidebar glass-sidebar">
      <div className="sidebar-header" data-quillon-drag-region="">
        <img className="sidebar-logo" src="/icon-transparent.png" alt="" draggable={false} />
        <span className="sidebar-name">Quillon</span>
      </div>
      <nav className="sidebar-nav">
        {NAV.map(({ id, labelKey, icon: Icon, fillWhenCurrent }) => {
          const isCurrent = id === current;
          return (
            <Button
              key={id}
              variant="ghost"
              className={isCurrent ? "nav-item nav-item-current" : "nav-item"}
              aria-current={isCurrent ? "page" : undefined}
              onClick={() => onNavigate(id)}
            >
              {isCurrent && <span className="nav-marker" aria-hidden="true" />}
              <Icon fill={isCurrent && fillWhenCurrent ? "currentColor" : "none"} />
              <span>{lookupText(labelKey)}</span>
            </Button>
          );
        })}
      </nav>
      <AccountArea onOpenSettings={onOpenSettings} />
    </aside>
  );
}
