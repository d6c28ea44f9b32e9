import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./app/styles/tokens.css";
import "./app/styles/base.css";
import "./app/styles/layout.css";
import "./app/app-root.css";
import "./app/sidebar/sidebar.css";
import "./app/topbar/topbar.css";
import "./app/panels.css";
import "./app/encryption/encryption.css";
import "./app/app-lock/app-lock.css";
import { AppRoot } from "./app/app-root";
import { PLATFORM, apply_runtime_body_classes } from "./app/platform";
import { QuickCaptureView } from "./quick/quick-capture-view";
import { init_ui_language } from "./lib/i18n";

apply_runtime_body_classes(document.body, PLATFORM);

function mount(): void {
  const container = document.getElementById("root");
  if (container === null) throw new Error("index.html has no #root element");
  createRoot(container).render(
    <StrictMode>
      {new URLSearchParams(window.location.search).get("quick") === "1" ? (
        <QuickCaptureView />
      ) : (
        <AppRoot />
      )}
    </StrictMode>,
  );
}

// The interface mounts in any case: a language that fails to start leaves it in Chinese.
void init_ui_language()
  .catch(() => undefined)
  .finally(mount);
