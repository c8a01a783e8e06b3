import { BookOpen, Cloud, Lightbulb, Plus, Trash2 } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { invoke } from "../../bridge";
import { lookupText, useLanguage } from "../../shared/i18n";
import { Button } from "../../shared/ui/Button";
import { Input } from "../../shared/ui/Input";
import type { SettingsReply } from "../store";
import { useAppStore } from "../store";
import { notify } from "../toast";
import { SearchRow } from "./SearchRow";
import { WORD_LIMIT, candidateFor, cleanStoredWords, counterTone, matchingWords } from "../vocabulary/vocabRules";

const EASE_OUT = [0, 0, 0.2, 1] as const;

function EmptyVocabulary() {
  return (
    <motion.div className="vocab-empty" initial={{ opacity: 0 }} animate={{ opacity: 1 }}>
      <div className="vocab-empty-head">
        <div className="empty-circle">
          <BookOpen />
        </div>
        <p className="empty-title">{lookupText("vocabulary.emptyTitle")}</p>
        <p className="empty-description">{lookupText("vocabulary.description")}</p>
      </div>
      <div className="vocab-tips">
        <div className="flat-card tip-card">
          <div className="tip-header">
            <Lightbulb />
            <span>{lookupText("vocabulary.tips.title")}</span>
          </div>
          <ul className="tip-list">
            {["vocabulary.tips.tip1", "vocabulary.tips.tip2"].map((key) => (
              <li key={key}>
                <span className="tip-dot">·</span>
                <span>{lookupText(key)}</span>
              </li>
            ))}
          </ul>
        </div>
        <div className="flat-card tip-card">
          <div className="tip-header">
            <Cloud />
            <span>{lookupText("vocabulary.sync.title")}</span>
          </div>
          <p className="tip-text">{lookupText("vocabulary.sync.desc")}</p>
        </div>
      </div>
    </motion.div>
  );
}

export function VocabularyPage() {
  useLanguage();
  const syncTick = useAppStore((s) => s.vocabSyncTick);
  const [words, setWords] = useState<string[]>([]);
  const [input, setInput] = useState("");
  const [search, setSearch] = useState("");
  const [busy, setBusy] = useState(false);
  // Until the first load has answered, the list on screen is not the stored one, and saving it
  // with a new word would replace the stored words with that word alone.
  const [loaded, setLoaded] = useState(false);
  const busyRef = useRef(false);
  const shown = useRef(true);
  // Rows of the first load appear without animation; later changes animate.
  const [animateRows, setAnimateRows] = useState(false);

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  useEffect(() => {
    invoke<SettingsReply>("get_settings").then(
      (settings) => {
        if (!shown.current) return;
        setWords(cleanStoredWords(settings?.prompt_words));
        setLoaded(true);
      },
      () => {
        // The list stays as it was.
        if (shown.current) setLoaded(true);
      },
    );
  }, [syncTick]);

  // Runs after the first loaded list has been drawn, so only the rows of later changes animate.
  useEffect(() => {
    if (loaded) setAnimateRows(true);
  }, [loaded]);

  const save = async (next: string[]) => {
    busyRef.current = true;
    setBusy(true);
    try {
      await invoke("set_prompt_words", { words: next });
      if (shown.current) setWords(next);
      invoke("push_vocabulary", { words: next }).catch(() => {
        // The account's copy catches up with the next change.
      });
    } catch (e) {
      notify.error(String(e));
    } finally {
      busyRef.current = false;
      if (shown.current) setBusy(false);
    }
  };

  const candidate = candidateFor(input, words, busy || !loaded);

  const add = () => {
    if (!candidate.canAdd || busyRef.current) return;
    setInput("");
    void save([...words, candidate.text]);
  };

  const remove = (word: string) => {
    if (busyRef.current) return;
    void save(words.filter((w) => w !== word));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    add();
  };

  const matches = matchingWords(words, search);
  const tone = counterTone(words.length);
  return (
    <div className="page-content vocab-page">
      <div className="flat-card vocab-input-card">
        <div className="vocab-input-part">
          <Input
            variant="ghost"
            value={input}
            disabled={candidate.full}
            placeholder={lookupText(candidate.full ? "vocabulary.limitReached" : "vocabulary.placeholder")}
            onChange={(e) => setInput(e.target.value)}
            onKeyDown={onKeyDown}
          />
          <span className="vocab-counter" data-tone={tone}>
            {words.length}
            <span className="vocab-counter-limit">/{WORD_LIMIT}</span>
          </span>
        </div>
        <div className="vocab-divider" />
        <Button variant="ghost" className="vocab-add" disabled={!candidate.canAdd} onClick={add}>
          <Plus />
          {lookupText("common.add")}
        </Button>
      </div>
      <AnimatePresence>
        {candidate.duplicate && (
          <motion.p
            key="duplicate"
            className="vocab-duplicate"
            initial={{ opacity: 0, y: -4 }}
            animate={{ opacity: 1, y: 0 }}
            exit={{ opacity: 0, y: -4 }}
            transition={{ duration: 0.15 }}
          >
            {lookupText("vocabulary.duplicate")}
          </motion.p>
        )}
      </AnimatePresence>
      {words.length === 0 ? (
        <EmptyVocabulary />
      ) : (
        <div className="flat-card flat-card-rows vocab-list-card">
          <SearchRow className="search-row" value={search} placeholder={lookupText("vocabulary.search")} onChange={setSearch} />
          <div className="vocab-list">
            {matches.length === 0 ? (
              <motion.p className="no-results" initial={{ opacity: 0 }} animate={{ opacity: 1 }}>
                {lookupText("vocabulary.noResults", { query: search })}
              </motion.p>
            ) : (
              // Each row decides for itself whether it enters animated, so the first word
              // added to an empty list animates in like any other.
              <AnimatePresence>
                {matches.map((word) => (
                  <motion.div
                    key={word}
                    initial={animateRows ? { opacity: 0, height: 0 } : false}
                    animate={{ opacity: 1, height: "auto" }}
                    exit={{ opacity: 0, height: 0 }}
                    transition={{ duration: 0.15, ease: EASE_OUT }}
                    style={{ overflow: "hidden" }}
                  >
                    <div className="vocab-row">
                      <span>{word}</span>
                      <Button
                        variant="ghost"
                        className="icon-button-24 row-delete"
                        aria-label={`Remove ${word}`}
                        disabled={busy}
                        onClick={() => remove(word)}
                      >
                        <Trash2 />
                      </Button>
                    </div>
                  </motion.div>
                ))}
              </AnimatePresence>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
