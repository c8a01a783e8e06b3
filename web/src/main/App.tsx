import { useCallback, useState } from "react";
import { SignInDialog } from "./account/SignInDialog";
import { signInStore } from "./account/signIn";
import { PageArea } from "./frame/PageArea";
import type { PageId } from "./frame/pages";
import { Sidebar } from "./frame/Sidebar";
import { TitleBar } from "./frame/TitleBar";
import { Toasts } from "./frame/Toasts";
import { SettingsDialog } from "./settings/SettingsDialog";
import { useBridgeEvent } from "./useBridgeEvent";

export function App() {
  const [page, setPage] = useState<PageId>("home");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  useBridgeEvent<string>("desktop_auth_url", (url) => signInStore.getState().setAuthUrl(String(url)));
  return (
    <div className="app-window">
      <Sidebar current={page} onNavigate={setPage} onOpenSettings={() => setSettingsOpen(true)} />
      <div className="content-column">
        <TitleBar />
        <PageArea page={page} />
      </div>
      <SettingsDialog open={settingsOpen} onClose={closeSettings} />
      <SignInDialog />
      <Toasts />
    </div>
  );
}
