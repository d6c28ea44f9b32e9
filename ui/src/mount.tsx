// The interface itself, mounted by the entry once the language has started: the main window, or
// the quick-capture window at `?quick=1`.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/app-root";
import { PageFileChooser } from "./app/page-dialogs/file-chooser";
import { QuickCaptureView } from "./quick/quick-capture-view";

export function mount(): void {
  const container = document.getElementById("root");
  if (container === null) throw new Error("index.html has no #root element");
  performance.mark("interface mounted");
  createRoot(container).render(
    <StrictMode>
      {new URLSearchParams(window.location.search).get("quick") === "1" ? (
        <QuickCaptureView />
      ) : (
        <>
          <AppRoot />
          <PageFileChooser />
        </>
      )}
    </StrictMode>,
  );
}
