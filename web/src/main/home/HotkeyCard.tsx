import { Keyboard } from "lucide-react";
import { Fragment, useEffect, useRef, useState } from "react";
import { invoke } from "../../bridge";
import { lookupText, useLanguage } from "../../shared/i18n";
import { Button } from "../../shared/ui/Button";
import { useAppStore } from "../store";
import { notify } from "../toast";
import { SUPER_KEY, recordKeyPress, savedHotkeyCaps } from "./hotkeyKeys";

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
  // Whether the Super key is down: the webview's key events never report it as held, so the
  // recorder follows that one key's presses and releases itself.
  const superHeld = useRef(false);

  const cancel = () => {
    setCapturing(false);
    setPending(null);
    setShownKeys([]);
  };

  // While capturing, every key press goes to the recorder before any other
  // handler of the page.
  useEffect(() => {
    if (!capturing) return;
    superHeld.current = false;
    const onKeyDown = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
      if (e.key === SUPER_KEY) superHeld.current = true;
      const step = recordKeyPress({
        key: e.key,
        code: e.code,
        ctrlKey: e.ctrlKey,
        shiftKey: e.shiftKey,
        altKey: e.altKey,
        metaKey: e.metaKey || superHeld.current,
      });
      if (step.kind === "cancel") cancel();
      else if (step.kind === "modifiers") setShownKeys(step.shown);
      else if (step.kind === "taken") {
        setPending(step.hotkey);
        setShownKeys(step.shown);
        setCapturing(false);
      }
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key === SUPER_KEY) superHeld.current = false;
    };
    // A release while the window is not focused never arrives.
    const onBlur = () => {
      superHeld.current = false;
    };
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("blur", onBlur);
    };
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
