import { currentWindow, listen } from "../bridge";
import type { OverlayHandlers } from "./Overlay";

// Once drawn: no shadow around the transparent window, then the two
// listeners that stay for the life of the page.
export async function connectOverlay(handlers: OverlayHandlers): Promise<void> {
  currentWindow.setShadow(false).catch((e) => console.error("Failed to switch the window shadow off:", e));
  try {
    await listen("recording_reset", () => handlers.reset());
    await listen<string>("state_changed", (state) => handlers.setView(String(state)));
  } catch (e) {
    console.error("Failed to set up event listeners:", e);
  }
}
