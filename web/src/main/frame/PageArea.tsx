import { AnimatePresence, motion } from "motion/react";
import { useRef } from "react";
import type { PageId } from "./pages";
import { HomePage } from "../pages/HomePage";
import { HistoryPage } from "../pages/HistoryPage";
import { VocabularyPage } from "../pages/VocabularyPage";

const EASE = [0.22, 1, 0.36, 1] as const;

function pageFor(id: PageId) {
  switch (id) {
    case "home":
      return <HomePage />;
    case "history":
      return <HistoryPage />;
    case "vocabulary":
      return <VocabularyPage />;
  }
}

// The old page leaves before the new one enters; the first page at load
// appears without animation. Every visit has a key of its own: a page chosen
// again while it is still leaving must be drawn anew (fresh state, a fresh
// load), not the leaving copy brought back.
export function PageArea({ page }: { page: PageId }) {
  const first = useRef(true);
  const initial = first.current ? false : { opacity: 0, y: 6 };
  first.current = false;
  const visit = useRef({ page, count: 0 });
  if (visit.current.page !== page) visit.current = { page, count: visit.current.count + 1 };
  return (
    <main className="page-area">
      <AnimatePresence mode="wait" initial={false}>
        <motion.div
          key={`${page}-${visit.current.count}`}
          className="page-box"
          initial={initial}
          animate={{ opacity: 1, y: 0 }}
          exit={{ opacity: 0, y: -6 }}
          transition={{ duration: 0.18, ease: EASE }}
        >
          {pageFor(page)}
        </motion.div>
      </AnimatePresence>
    </main>
  );
}
