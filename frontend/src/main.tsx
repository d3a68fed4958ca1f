import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource/inter/300.css";
import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "./index.css";
import { LauncherWindow } from "./launcher/LauncherWindow";
import { installTooltips } from "./lib/tooltips";

installTooltips();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <LauncherWindow />
  </StrictMode>,
);
