// The link graph and the mind map as the root opens them: the mind map only for a note page or
// a local Markdown file, never for an encrypted page that is still locked, and its changes go
// through the editor's own change path.
import { useCallback, useState } from "react";
import { GraphView } from "./graph/graph-view";
import type { ShowToast } from "./toast";
import type { LocalFiles } from "./use-local-files";
import type { PageSession } from "./use-page-session";


interface PictureViewsContext {
  session: PageSession;
  local: LocalFiles;
  folders: readonly { path: string; name: string }[];
  showToast: ShowToast;
  /** The open page shows its unlock gate. */
  encryptedLocked: boolean;
  /** Page ids under the note lock: their map opens read-only. */
  lockedPages: readonly string[];
  openPage: (pageId: string, mode: "main" | "tab") => void;
  openFile: (path: string, newTab: boolean) => void;
}

export function usePictureViews(context: PictureViewsContext) {
  const { session, local } = context;
  const [graphOpen, setGraphOpen] = useState(false);
  const { detail } = session;

  const open_graph = useCallback(() => setGraphOpen(true), []);

  const dialogs = (
    <>
      <GraphView
        open={graphOpen}
        pages={session.pages}
        currentPageId={detail?.page.id ?? null}
        folders={context.folders}
        currentFilePath={local.shownPath}
        onClose={() => setGraphOpen(false)}
        onOpenPage={(pageId) => {
          setGraphOpen(false);
          context.openPage(pageId, "main");
        }}
        onOpenInNewTab={(pageId) => context.openPage(pageId, "tab")}
        onOpenFile={(path, newTab) => {
          if (!newTab) setGraphOpen(false);
          context.openFile(path, newTab);
        }}
      />
    </>
  );

  return { open_graph, dialogs };
}
