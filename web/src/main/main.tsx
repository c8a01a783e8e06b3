import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../window";
import { App } from "./App";
import { preparePage, startMainWindow } from "./startup";

preparePage();

void startMainWindow(() => {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
});
