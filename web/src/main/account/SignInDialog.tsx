import { AlertCircle, Loader2 } from "lucide-react";
import { lookupText, useLanguage } from "../../shared/i18n";
import { Button } from "../../shared/ui/Button";
import { Modal } from "../../shared/ui/Modal";
import { notify } from "../toast";
import { signInStore } from "./signIn";

function copyText(text: string): void {
  // The toast does not wait for the clipboard's answer.
  const clipboard = navigator.clipboard;
  if (clipboard) clipboard.writeText(text).catch((e) => console.error("Failed to copy the sign-in URL:", e));
  else console.error("Failed to copy the sign-in URL: no clipboard in this page");
  notify.plain(lookupText("common.copied"));
}

export function SignInDialog() {
  useLanguage();
  const { signingIn, authUrl, authError, cancelSignIn } = signInStore();
  return (
    <Modal open={signingIn} className="sign-in-panel" layer={80} label={lookupText("user.signIn")}>
      <div className="sign-in-header">
        <h2 className="sign-in-title">{lookupText("user.signIn")}</h2>
        <p className="sign-in-status">{authError ?? lookupText("settings.account.connecting")}</p>
      </div>
      <div className="sign-in-body">
        {authError ? <AlertCircle className="sign-in-icon sign-in-error-icon" /> : <Loader2 className="sign-in-icon sign-in-spinner" />}
        {authUrl && (
          <div className="sign-in-url-block">
            <p className="sign-in-url-hint">{lookupText("user.openUrlHint")}</p>
            <Button variant="ghost" className="sign-in-url" onClick={() => copyText(authUrl)}>
              <span className="font-mono">{authUrl}</span>
            </Button>
          </div>
        )}
        <Button variant="ghost" size="sm" className="sign-in-cancel" onClick={cancelSignIn}>
          {lookupText("common.cancel")}
        </Button>
      </div>
    </Modal>
  );
}
