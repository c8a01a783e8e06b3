import { Settings } from "lucide-react";
import { lookupText, useLanguage } from "../../shared/i18n";
import { Button } from "../../shared/ui/Button";

export function AccountArea({ onOpenSettings }: { onOpenSettings: () => void }) {
  useLanguage();
  return (
    <div className="account-area">
      <Button variant="ghost" className="nav-item" onClick={onOpenSettings}>
        <Settings />
        <span>{lookupText("nav.settings")}</span>
      </Button>
    </div>
  );
}
