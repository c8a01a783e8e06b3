import { Mic } from "lucide-react";
import { useEffect, useState } from "react";
import { invoke } from "../../bridge";
import { lookupText, useLanguage } from "../../shared/i18n";
import { pageVisible, usePageVisible } from "../../shared/usePageVisible";
import { ChoiceItem, DropdownMenu, DropdownMenuContent, DropdownMenuTrigger, MenuTrigger } from "../../shared/ui/DropdownMenu";
import { notify } from "../toast";
import { useBridgeEvent } from "../useBridgeEvent";
import { LevelMeter } from "./LevelMeter";

const ignore = () => {};

export function MicCard() {
  useLanguage();
  const [devices, setDevices] = useState<string[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [changing, setChanging] = useState(false);
  const [level, setLevel] = useState(0);
  // Each stretch of monitoring gets a meter of its own, whose shown level starts at 0.
  const [stretch, setStretch] = useState(0);
  const visible = usePageVisible();

  useEffect(() => {
    let shown = true;
    invoke<string[]>("list_audio_devices").then((list) => shown && Array.isArray(list) && setDevices(list), ignore);
    invoke<string | null>("get_audio_device").then((device) => shown && setSelected(device ?? null), ignore);
    return () => {
      shown = false;
    };
  }, []);

  // The meter holds the microphone open, so it runs only while the window is on screen: a
  // hidden or minimised window closes the capture stream and showing it opens it again.
  useEffect(() => {
    if (!visible) return;
    invoke("start_mic_monitor").catch(ignore);
    return () => {
      invoke("stop_mic_monitor").catch(ignore);
      setLevel(0);
      setStretch((n) => n + 1);
    };
  }, [visible]);

  useBridgeEvent("ready", () => {
    if (pageVisible()) void invoke("start_mic_monitor").catch(ignore);
  });
  useBridgeEvent<number>("mic_level", (value) => {
    if (pageVisible()) setLevel(Math.min(Number(value) * 6, 1) || 0);
  });

  const choose = async (device: string | null) => {
    if (changing) return;
    setChanging(true);
    try {
      await invoke("set_audio_device", { device });
      setSelected(device);
    } catch (e) {
      notify.error(String(e));
    } finally {
      setChanging(false);
    }
  };

  const defaultLabel = lookupText("home.mic.default");
  return (
    <div className="mic-card flat-card">
      <div className="card-header">
        <Mic />
        <span>{lookupText("home.mic.title")}</span>
      </div>
      <LevelMeter key={stretch} target={level} />
      <DropdownMenu>
        <DropdownMenuTrigger asChild disabled={changing}>
          <MenuTrigger label={selected ?? defaultLabel} />
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start" side="bottom" className="menu-match-trigger">
          <ChoiceItem chosen={selected === null} onSelect={() => void choose(null)}>
            {defaultLabel}
          </ChoiceItem>
          {devices.map((name) => (
            <ChoiceItem key={name} chosen={selected === name} onSelect={() => void choose(name)}>
              {name}
            </ChoiceItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}
