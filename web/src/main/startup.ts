import { currentWindow, invoke, listen } from "../bridge";
import { initLanguageFromStorage } from "../shared/i18n";
import { applyTheme, onSystemSchemeChange, setDarkClass, storedTheme } from "../shared/theme";
import { appStore, type WsStatus } from "./store";
import { notify } from "./toast";

// Module-level preparation, before anything is drawn.
export function preparePage(): void {
  initLanguageFromStorage();
  applyTheme(storedTheme());
}

function refreshWsStatus(): void {
  invoke<WsStatus>("get_ws_status").then(
    (status) => appStore.getState().setWsStatus(status),
    () => {
      // The status stays as it was; the next event corrects it.
    },
  );
}

async function registerLifelongListeners(): Promise<void> {
  await listen<string>("state_changed", (state) => console.log("State changed:", state));
  await listen<string>("transcription_result", (text) => console.log("Transcription result:", text));
  await listen<string>("error", (message) => {
    console.error("Backend error:", message);
    notify.error(typeof message === "string" ? message : String(message));
  });
  await listen("usage_updated", () => void appStore.getState().loadUsageStats());
  await listen<WsStatus>("ws_status", (status) => appStore.getState().setWsStatus(status));
}

// Runs the start-up steps in their order and then draws the window once.
export async function startMainWindow(render: () => void): Promise<void> {
  const store = appStore.getState;
  console.log("Setting up backend event listeners...");
  await store().loadSettings();
  await store().loadUsageStats();
  if (store().user) void store().loadUserInfo();
  try {
    await registerLifelongListeners();
    refreshWsStatus();
    currentWindow.onFocusChanged((focused) => {
      if (!focused) return;
      refreshWsStatus();
      if (store().user) void store().loadUserInfo();
    });
    onSystemSchemeChange((dark) => {
      if (store().theme === "system") setDarkClass(dark);
    });
    console.log("Event listeners ready");
  } catch (e) {
    console.error("Failed to set up event listeners:", e);
  }
  console.log("Starting the Quillon interface");
  render();
}
