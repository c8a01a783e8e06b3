import { useVirtualizer } from "@tanstack/react-virtual";
import { History, Trash2 } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../../bridge";
import { lookupText, useLanguage } from "../../shared/i18n";
import { Button } from "../../shared/ui/Button";
import {
  formatRowDate,
  formatRowDuration,
  matchingEntries,
  rememberedHistory,
  type HistoryEntry,
} from "../history/historyRows";
import { notify } from "../toast";
import { SearchRow } from "./SearchRow";
import { useBridgeEvent } from "../useBridgeEvent";

const HistoryRow = memo(function HistoryRow({
  entry,
  busy,
  onDelete,
}: {
  entry: HistoryEntry;
  busy: boolean;
  onDelete: (id: number) => void;
}) {
  return (
    <div className="history-row">
      <div className="history-row-body">
        <p className="history-text">{entry.text}</p>
        <div className="history-meta">
          <span>{formatRowDate(entry.createdAt)}</span>
          <span className="meta-dot">·</span>
          <span>{formatRowDuration(entry.durationSecs)}</span>
        </div>
      </div>
      <Button
        variant="ghost"
        className="icon-button-24 row-delete"
        aria-label="Delete"
        disabled={busy}
        onClick={() => onDelete(entry.id)}
      >
        <Trash2 />
      </Button>
    </div>
  );
});

function HistoryList({ entries, busy, onDelete }: { entries: readonly HistoryEntry[]; busy: boolean; onDelete: (id: number) => void }) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 52,
    overscan: 8,
    getItemKey: (index) => entries[index].id,
  });
  return (
    <div ref={scroller} className="history-scroll">
      <div style={{ height: virtualizer.getTotalSize(), position: "relative", width: "100%" }}>
        {virtualizer.getVirtualItems().map((item) => (
          <div
            key={item.key}
            data-index={item.index}
            ref={virtualizer.measureElement}
            style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${item.start}px)` }}
          >
            <HistoryRow entry={entries[item.index]} busy={busy} onDelete={onDelete} />
          </div>
        ))}
      </div>
    </div>
  );
}

export function HistoryPage() {
  useLanguage();
  const [entries, setEntries] = useState<HistoryEntry[]>(rememberedHistory.get);
  const [busy, setBusy] = useState(false);
  const [search, setSearch] = useState("");
  const busyRef = useRef(false);
  const shown = useRef(true);

  const load = useCallback(() => {
    invoke<HistoryEntry[]>("get_history").then(
      (reply) => {
        const list = Array.isArray(reply) ? reply : [];
        rememberedHistory.set(list);
        if (shown.current) setEntries(list);
      },
      () => {
        // The list stays as it was.
      },
    );
  }, []);

  useEffect(() => {
    shown.current = true;
    load();
    return () => {
      shown.current = false;
    };
  }, [load]);
  useBridgeEvent("history_updated", load);

  // A ref as well as state, so two clicks in one frame cannot both start.
  const runBusy = async (work: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await work();
    } catch (e) {
      notify.error(String(e));
    } finally {
      busyRef.current = false;
      if (shown.current) setBusy(false);
    }
  };

  const onDelete = useCallback((id: number) => {
    void runBusy(async () => {
      await invoke("delete_history_entry", { id });
      if (shown.current) setEntries((list) => list.filter((e) => e.id !== id));
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const clearAll = () => {
    if (entries.length === 0) return;
    void runBusy(async () => {
      await invoke("clear_history");
      if (shown.current) setEntries([]);
    });
  };

  if (entries.length === 0) {
    return (
      <div className="page-content">
        <div className="empty-view">
          <div className="empty-circle">
            <History />
          </div>
          <div className="empty-lines">
            <p className="empty-title">{lookupText("history.empty.title")}</p>
            <p className="empty-description">{lookupText("history.empty.description")}</p>
          </div>
        </div>
      </div>
    );
  }

  const matches = matchingEntries(entries, search);
  return (
    <div className="history-page">
      <div className="history-header">
        <span>{lookupText("history.count", { count: entries.length })}</span>
        <Button variant="ghost" size="sm" className="clear-all" disabled={busy} onClick={clearAll}>
          {lookupText("history.clearAll")}
        </Button>
      </div>
      <SearchRow className="flat-card search-row" value={search} placeholder={lookupText("history.search")} onChange={setSearch} />
      <div className="flat-card history-list-card">
        {matches.length === 0 ? (
          <p className="no-results">{lookupText("history.noResults", { query: search })}</p>
        ) : (
          <HistoryList entries={matches} busy={busy} onDelete={onDelete} />
        )}
      </div>
    </div>
  );
}
