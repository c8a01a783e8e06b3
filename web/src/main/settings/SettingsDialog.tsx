import { X } from "lucide-react";
import { useEffect, type ReactNode } from "react";
import { lookupText, setLanguage, useLanguage } from "../../shared/i18n";
import type { Theme } from "../../shared/theme";
import { Button } from "../../shared/ui/Button";
import { ChoiceItem, DropdownMenu, DropdownMenuContent, DropdownMenuTrigger, MenuTrigger } from "../../shared/ui/DropdownMenu";
import { Modal } from "../../shared/ui/Modal";
import { useAppStore } from "../store";
import { OnOffSwitch } from "./OnOffSwitch";
import { settingsDialogStore } from "./settingsDialogStore";

interface Option<T> {
  value: T;
  labelKey: string;
}

const LANGUAGES: Option<string>[] = [
  { value: "zh", labelKey: "settings.uiLang.options.zh.label" },
  { value: "en", labelKey: "settings.uiLang.options.en.label" },
];
const THEMES: Option<Theme>[] = [
  { value: "system", labelKey: "settings.theme.system" },
  { value: "light", labelKey: "settings.theme.light" },
  { value: "dark", labelKey: "settings.theme.dark" },
];
const RETENTIONS: Option<string>[] = [
  { value: "1d", labelKey: "settings.history.1d" },
  { value: "7d", labelKey: "settings.history.7d" },
  { value: "30d", labelKey: "settings.history.30d" },
  { value: "forever", labelKey: "settings.history.forever" },
];
const ENGINES: Option<string>[] = [
  { value: "doubao", labelKey: "settings.sttEngine.doubao" },
  { value: "elevenlabs", labelKey: "settings.sttEngine.elevenlabs" },
];
const TRANSLATIONS: Option<string | null>[] = [
  { value: null, labelKey: "settings.postProcess.noTranslate" },
  { value: "en", labelKey: "settings.postProcess.toEnglish" },
  { value: "zh", labelKey: "settings.postProcess.toChinese" },
];

function ChoiceMenu<T>({
  options,
  current,
  onChoose,
  disabled,
  label,
}: {
  options: Option<T>[];
  current: T;
  onChoose: (value: T) => void;
  disabled?: boolean;
  label: string;
}) {
  const chosen = options.find((o) => o.value === current);
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild disabled={disabled}>
        <MenuTrigger aria-label={label} label={chosen ? lookupText(chosen.labelKey) : String(current)} />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="settings-menu">
        {options.map((o) => (
          <ChoiceItem key={String(o.value)} chosen={o.value === current} onSelect={() => onChoose(o.value)}>
            {lookupText(o.labelKey)}
          </ChoiceItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function Section({ titleKey, children }: { titleKey: string; children: ReactNode }) {
  return (
    <section className="settings-section">
      <h3 className="settings-section-title">{lookupText(titleKey)}</h3>
      {children}
    </section>
  );
}

function Row({ label, description, children }: { label: string; description?: string; children: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        <span className="settings-row-label">{label}</span>
        {description && <span className="settings-row-desc">{description}</span>}
      </div>
      <div className="settings-control">{children}</div>
    </div>
  );
}

export function SettingsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const language = useLanguage();
  const theme = useAppStore((s) => s.theme);
  const setTheme = useAppStore((s) => s.setTheme);
  const s = settingsDialogStore();

  useEffect(() => {
    if (!open) return;
    settingsDialogStore.getState().refresh();
    // An open menu takes Escape first (and marks it handled): then only the menu closes.
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) onClose();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [open, onClose]);

  const chooseLanguage = (lang: string) => {
    setLanguage(lang);
    try {
      localStorage.setItem("ui_lang", lang);
    } catch (e) {
      console.error("Failed to store the display language:", e);
    }
  };

  return (
    <Modal open={open} onBackdropClick={onClose} className="settings-panel" layer={70} label={lookupText("nav.settings")}>
      <div className="settings-header">
        <h2 className="settings-title">{lookupText("nav.settings")}</h2>
        <button type="button" className="settings-close" aria-label="Close settings" onClick={onClose}>
          <X />
        </button>
      </div>
      <div className="settings-body">
        <Section titleKey="settings.appearance.title">
          <Row label={lookupText("settings.uiLang.title")}>
            <ChoiceMenu
              label={lookupText("settings.uiLang.title")}
              options={LANGUAGES}
              current={language === "en" ? "en" : "zh"}
              onChoose={chooseLanguage}
            />
          </Row>
          <Row label={lookupText("settings.theme.title")}>
            <ChoiceMenu label={lookupText("settings.theme.title")} options={THEMES} current={theme} onChoose={setTheme} />
          </Row>
        </Section>
        <Section titleKey="settings.behavior.title">
          <Row label={lookupText("settings.behavior.autostart")} description={lookupText("settings.behavior.autostartDesc")}>
            <OnOffSwitch
              label={lookupText("settings.behavior.autostart")}
              on={s.autostartEnabled}
              onChange={(on) => void s.setAutostart(on)}
            />
          </Row>
          <Row label={lookupText("settings.history.retention")} description={lookupText("settings.history.retentionDesc")}>
            <ChoiceMenu
              label={lookupText("settings.history.retention")}
              options={RETENTIONS}
              current={s.retention}
              disabled={s.retentionBusy}
              onChoose={(v) => void s.chooseRetention(v)}
            />
          </Row>
        </Section>
        <Section titleKey="settings.sttEngine.title">
          <Row label={lookupText("settings.postProcess.format")} description={lookupText("settings.postProcess.formatDesc")}>
            <OnOffSwitch
              label={lookupText("settings.postProcess.format")}
              on={s.snapshot.post_process}
              onChange={(on) => void s.setPostProcess(on)}
            />
          </Row>
          <Row label={lookupText("settings.sttEngine.title")}>
            <ChoiceMenu
              label={lookupText("settings.sttEngine.title")}
              options={ENGINES}
              current={s.engine}
              disabled={s.engineBusy}
              onChoose={(v) => void s.chooseEngine(v)}
            />
          </Row>
          <Row label={lookupText("settings.postProcess.translate")}>
            <ChoiceMenu
              label={lookupText("settings.postProcess.translate")}
              options={TRANSLATIONS}
              current={s.snapshot.translate_to}
              onChoose={(v) => void s.chooseTranslation(v)}
            />
          </Row>
        </Section>
        <Section titleKey="settings.about.title">
          <Row label="Quillon" description={s.appVersion ? `v${s.appVersion}` : undefined}>
            <Button
              variant="ghost"
              size="sm"
              className="update-button"
              disabled={s.updateState === "checking"}
              onClick={() => void s.checkForUpdate()}
            >
              {lookupText(s.updateState === "checking" ? "settings.about.checking" : "settings.about.checkUpdate")}
            </Button>
          </Row>
        </Section>
      </div>
    </Modal>
  );
}
