import { AnimatePresence, motion } from "motion/react";
import type { ReactNode } from "react";
import { useSystemDark } from "../useSystemDark";

const PANEL_EASE = [0.22, 1, 0.36, 1] as const;

// A backdrop over the whole window and a centred panel; the backdrop's
// darkness follows the platform's colour scheme whatever the theme.
export function Modal({
  open,
  onBackdropClick,
  className,
  layer,
  label,
  children,
}: {
  open: boolean;
  onBackdropClick?: () => void;
  className: string;
  layer: number;
  label: string;
  children: ReactNode;
}) {
  const systemDark = useSystemDark();
  return (
    <AnimatePresence>
      {open && (
        <div className="modal-layer" style={{ zIndex: layer }}>
          <motion.div
            key="backdrop"
            className="modal-backdrop"
            style={{ background: systemDark ? "rgb(0 0 0 / 0.5)" : "rgb(0 0 0 / 0.35)" }}
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            transition={{ duration: 0.2, ease: "easeOut" }}
            onClick={onBackdropClick}
          />
          <motion.div
            key="panel"
            role="dialog"
            aria-modal="true"
            aria-label={label}
            className={`modal-panel glass-modal ${className}`}
            initial={{ opacity: 0, scale: 0.95, x: "-50%", y: "-48%" }}
            animate={{ opacity: 1, scale: 1, x: "-50%", y: "-50%" }}
            exit={{ opacity: 0, scale: 0.97, x: "-50%", y: "-48%" }}
            transition={{ duration: 0.2, ease: PANEL_EASE }}
          >
            {children}
          </motion.div>
        </div>
      )}
    </AnimatePresence>
  );
}
