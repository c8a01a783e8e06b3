// The module shared by both pages: styles, fonts, texts and theme.
import "./styles/fonts.css";
import "./styles/tokens.css";
import "./styles/base.css";
import "./styles/controls.css";
import "./styles/frame.css";
import "./styles/pages.css";
import "./styles/overlay.css";

export * from "./shared/i18n";
export * from "./shared/theme";
