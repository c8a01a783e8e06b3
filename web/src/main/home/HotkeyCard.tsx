import { Keyboard } from "lucide-react";
import { Fragment, useEffect, useRef, useState } from "react";
import { invoke } from "../../bridge";
import { lookupText, useLanguage } from "../../shared/i18n";
import { Button } from "../../shared/ui/Button";
import { useAppStore } from "../store";
import { notify } from "../toast";
import { recordKeyPress, savedHotkeyCaps } from "./hotkeyKeys";

export function KeyCaps({ caps }: { caps: string[] }) {
  return (
    <span className="key-caps">
      {caps.map((cap, i) => (
        <Fragment key={i}>
          {i > 0 && <span className="key-plus">+</span>}
          <kbd className="key-cap">{cap}</kbd>
        </Fragment>
      ))}
    </span>
  );
}

export function HotkeyCard() {
  useLanguage();
  const hotkey = useAppStore((s) => s.hotkey);
  const setHotkey = useAppStore((s) => s.setHotkey);
  const [capturing, setCapturing] = useState(false);
  const [pending, setPending] = useState<string | null>(null);
  const [shownKeys, setShownKeys] = useState<string[]>([]);
  // One registration at a time: a second click on Apply waits for the first answer.
  const applying = useRef(false);

  const cancel = () => {
    setCapturing(false);
    setPending(null);
    setShownKeys([]);
  };

  // While capturing, every key press goes to the recorder before any other
  // handler of the page.
  useEffect(() => {
    if (!capturing) return;
    const onKeyDown = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
      const step = recordKeyPress(e);
      if (step.kind === "cancel") cancel();
      else if (step.kind === "modifiers") setShownKeys(step.shown);
      else if (step.kind === "taken") {
        setPending(step.hotkey);
        setShownKeys(step.shown);
        setCapturing(false);
      }
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [capturing]);

  const apply = async () => {
    if (!pending || applying.current) return;
    applying.current = true;
    try {
      await invoke("set_hotkey", { hotkey: pending });
      setHotkey(pending);
      setPending(null);
      setShownKeys([]);
      notify.success(lookupText("settings.hotkey.saved"));
    } catch (e) {
      notify.error(String(e));
    } finally {
      applying.current = false;
    }
  };

  let line;
  if (capturing) {
    line = (
      <span className="hotkey-capturing">
        <Keyboard />
        {shownKeys.length > 0 ? <KeyCaps caps={shownKeys} /> : lookupText("settings.hotkey.pressCombo")}
      </span>
    );
  } else {
    line = <KeyCaps caps={shownKeys.length > 0 ? shownKeys : savedHotkeyCaps(hotkey)} />;
  }

  return (
    <div className="hotkey-card flat-card">
      <div className="hotkey-row">
        <div className="hotkey-text">
          <span className="card-title">{lookupText("home.hotkey.title")}</span>
          {line}
        </div>
        <div className="hotkey-buttons">
          {!capturing && !pending && (
            <Button
              variant="ghost"
              size="sm"
              onClick={() => {
                setCapturing(true);
                setPending(null);
                setShownKeys([]);
              }}
            >
              {lookupText("common.change")}
            </Button>
          )}
          {(capturing || pending) && (
            <Button variant="ghost" size="sm" onClick={cancel}>
              {lookupText("common.cancel")}
            </Button>
          )}
          {pending && !capturing && (
            <Button size="sm" onClick={() => void apply()}>
              {lookupText("common.apply")}
            </Button>
          )}
        </div>
      </div>
      <p className="hotkey-hint">{lookupText("home.hotkey.hint")}</p>
    </div>
  );
}
