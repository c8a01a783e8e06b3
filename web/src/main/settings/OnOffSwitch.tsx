import { lookupText } from "../../shared/i18n";

// A click asks for its side's state even when already in it, so a failed
// switch can be tried again.
export function OnOffSwitch({ on, onChange, label }: { on: boolean; onChange: (on: boolean) => void; label: string }) {
  return (
    <div className="switch" role="group" aria-label={label} data-on={on ? "true" : "false"}>
      <span className="switch-thumb" aria-hidden="true" />
      <button type="button" className="switch-option" aria-pressed={!on} onClick={() => onChange(false)}>
        {lookupText("common.off")}
      </button>
      <button type="button" className="switch-option" aria-pressed={on} onClick={() => onChange(true)}>
        {lookupText("common.on")}
      </button>
    </div>
  );
}
