import { createRoot } from "react-dom/client";
import { initLanguageFromStorage } from "../shared/i18n";
import "../window";
import { connectOverlay } from "./connect";
import { Overlay } from "./Overlay";

initLanguageFromStorage();

createRoot(document.getElementById("root")!).render(<Overlay onReady={(h) => void connectOverlay(h)} />);
