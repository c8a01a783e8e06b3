import { createRoot } from "react-dom/client";
import { currentWindow, listen } from "../bridge";
import { initLanguageFromStorage } from "../shared/i18n";
import "../window";
import { Overlay, type OverlayHandlers } from "./Overlay";

initLanguageFromStorage();

// Once drawn: no shadow around the transparent window, then the two
// lifelong listeners.
async function connect(handlers: OverlayHandlers): Promise<void> {
  currentWindow.setShadow(false).catch((e) => console.error("Failed to switch the shadow off:", e));
  try {
    await listen("recording_reset", () => handlers.reset());
    await listen<string>("state_changed", (state) => handlers.setView(String(state)));
  } catch (e) {
    console.error("Failed to set up event listeners:", e);
  }
}

createRoot(document.getElementById("root")!).render(<Overlay onReady={(h) => void connect(h)} />);
