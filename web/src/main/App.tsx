import { useState } from "react";
import { PageArea } from "./frame/PageArea";
import type { PageId } from "./frame/pages";
import { Sidebar } from "./frame/Sidebar";
import { TitleBar } from "./frame/TitleBar";
import { Toasts } from "./frame/Toasts";

export function App() {
  const [page, setPage] = useState<PageId>("home");
  const [, setSettingsOpen] = useState(false);
  return (
    <div className="app-window">
      <Sidebar current={page} onNavigate={setPage} onOpenSettings={() => setSettingsOpen(true)} />
      <div className="content-column">
        <TitleBar />
        <PageArea page={page} />
      </div>
      <Toasts />
    </div>
  );
}
