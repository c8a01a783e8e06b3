import { Minus, X } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { currentWindow } from "../../bridge";
import { lookupText, useLanguage } from "../../shared/i18n";
import { Button } from "../../shared/ui/Button";
import { useAppStore } from "../store";

export function ConnectionPill() {
  useLanguage();
  const status = useAppStore((s) => s.wsStatus);
  return (
    <AnimatePresence>
      {status !== "connected" && (
        <motion.div
          key="pill"
          className={`ws-pill ws-pill-${status}`}
          role="status"
          initial={{ opacity: 0, scale: 0.9 }}
          animate={{ opacity: 1, scale: 1 }}
          exit={{ opacity: 0, scale: 0.9 }}
          transition={{ duration: 0.2 }}
        >
          <span className="ws-pill-dot" />
          <span>{lookupText(`home.mic.ws.${status}`)}</span>
        </motion.div>
      )}
    </AnimatePresence>
  );
}

export function TitleBar() {
  const report = (e: unknown) => console.error("Window operation failed:", e);
  return (
    <header className="titlebar" data-quillon-drag-region="">
      <div className="ws-pill-slot">
        <ConnectionPill />
      </div>
      <div className="window-buttons">
        <Button
          variant="ghost"
          className="window-button window-minimize"
          aria-label="Minimize"
          onClick={() => currentWindow.minimize().catch(report)}
        >
          <Minus />
        </Button>
        <Button
          variant="ghost"
          className="window-button window-close"
          aria-label="Close"
          onClick={() => currentWindow.hide().catch(report)}
        >
          <X />
        </Button>
      </div>
    </header>
  );
}
