// The interface itself, mounted by the entry once the language has started: the main window, or
// the quick-capture window at `?quick=1`.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/app-root";
import { PageEditor } from "./app/page-parts";
import { PageFileChooser } from "./app/page-dialogs/file-chooser";
import { StartProblemGate } from "./app/start-problem/start-problem";
import { QuickCaptureView } from "./quick/quick-capture-view";
import { is_desktop_window } from "./lib/bridge";

export function mount(): void {
  const container = document.getElementById("root");
  if (container === null) throw new Error("index.html has no #root element");
  performance.mark("interface mounted");
  const quick = new URLSearchParams(window.location.search).get("quick") === "1";
  // The window's page names no preloads (its scheme would fetch a preloaded module again), so the
  // page editor's code would be fetched, a level of imports at a time, only once the first page
  // is shown: a main window asks it now, while its start reads, and its first page shows editable.
  if (is_desktop_window() && !quick) PageEditor.preload();
  createRoot(container).render(
    <StrictMode>
      {quick ? (
        <QuickCaptureView />
      ) : (
        <>
          <StartProblemGate>
            <AppRoot />
          </StartProblemGate>
          <PageFileChooser />
        </>
      )}
    </StrictMode>,
  );
}
