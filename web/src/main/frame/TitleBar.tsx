import { Minus, X } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useRef } from "react";
import { currentWindow } from "../../bridge";
import { lookupText, useLanguage } from "../../shared/i18n";
import { Button } from "../../shared/ui/Button";
import { usePageVisible } from "../../shared/usePageVisible";
import { appStore, useAppStore, type WsStatus } from "../store";

export function ConnectionPill() {
  useLanguage();
  // Offline, the keepalive reports "connecting" and then "failed" on every retry. While the
  // window is hidden nobody sees the pill: it keeps what it showed, its dot does not pulse (a
  // running animation keeps the web process drawing), and it reads the status again when shown.
  const visible = usePageVisible();
  const shown = useRef<WsStatus>(appStore.getState().wsStatus);
  const status = useAppStore((s) => (visible ? s.wsStatus : shown.current));
  shown.current = status;
  return (
    <AnimatePresence>
      {status !== "connected" && (
        <motion.div
          key="pill"
          className={`ws-pill ws-pill-${status}${visible ? "" : " ws-pill-still"}`}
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
