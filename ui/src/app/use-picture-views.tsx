// The link graph and the mind map as the root opens them: the mind map only for a note page or
// a local Markdown file, never for an encrypted page that is still locked, and its changes go
// through the editor's own change path.
import {
  startTransition,
  useCallback,
  useLayoutEffect,
  useRef,
  useState,
  type MutableRefObject,
} from "react";
import type { Block } from "../lib/types";
import { lazy_part } from "../components/lazy-part";
import { useLatest } from "../components/use-latest";
import { request_graph_sources, type GraphSources } from "./graph/graph-sources";
import type { GraphViewProps } from "./graph/graph-view";
import type { ShowToast } from "./toast";
import type { LocalFiles } from "./use-local-files";
import type { PageSession } from "./use-page-session";
import "./picture-dialog.css";
// With the first style sheets: a sheet added as the graph opens makes the browser rework the
// style of the whole document, tens of milliseconds on a large workspace.
import "./graph/graph.css";

const GraphView = lazy_part(() => import("./graph/graph-view").then((module) => module.GraphView));
const MindmapView = lazy_part(() =>
  import("./mindmap/mindmap-view").then((module) => module.MindmapView),
);

export const MINDMAP_NEEDS_NOTE = "思维导图只能用于笔记页面和 .md 文件";
export const MINDMAP_NEEDS_UNLOCK = "这是加密笔记，先输入密码解锁";

/** Why the mind map cannot open for what the main area shows, or null when it can. */
export function mindmap_refusal(shown: {
  textFile: boolean;
  localFile: boolean;
  pageType: string | null;
  encryptedLocked: boolean;
}): string | null {
  if (shown.textFile) return MINDMAP_NEEDS_NOTE;
  if (shown.localFile) return null;
  if (shown.pageType === null || shown.pageType === "database") return MINDMAP_NEEDS_NOTE;
  return shown.encryptedLocked ? MINDMAP_NEEDS_UNLOCK : null;
}

/**
 * The link graph with its own open state: opening it renders the graph alone, not the whole
 * application around it.
 */
function GraphHost(
  props: Omit<GraphViewProps, "open" | "onClose"> & {
    openerRef: MutableRefObject<() => void>;
  },
) {
  const { openerRef, onOpenPage, onOpenFile, ...rest } = props;
  const [open, setOpen] = useState(false);
  // The graph's code is fetched on the first opening, not with the first paint.
  const [wanted, setWanted] = useState(false);
  const [sources, setSources] = useState<GraphSources | undefined>(undefined);
  const foldersRef = useLatest(rest.folders);
  const openRef = useLatest(open);
  // Set before the first paint: a click right after it must not meet the empty opener.
  useLayoutEffect(() => {
    openerRef.current = () => {
      if (openRef.current) return;
      // Asked for now, so the answers travel while the graph's code is fetched.
      const sources = request_graph_sources(foldersRef.current);
      // Rendered on a task of its own, not in the click's, which the browser's hit tests over
      // a large sidebar already make long.
      startTransition(() => {
        setSources(sources);
        setWanted(true);
        setOpen(true);
      });
    };
  }, [openerRef, foldersRef, openRef]);
  if (!wanted) return null;
  return (
    <GraphView
      {...rest}
      sources={sources}
      open={open}
      onClose={() => setOpen(false)}
      onOpenPage={(pageId) => {
        setOpen(false);
        onOpenPage(pageId);
      }}
      onOpenFile={(path, newTab) => {
        if (!newTab) setOpen(false);
        onOpenFile(path, newTab);
      }}
    />
  );
}

interface PictureViewsContext {
  session: PageSession;
  local: LocalFiles;
  folders: readonly { path: string; name: string }[];
  showToast: ShowToast;
  /** The open page shows its unlock gate. */
  encryptedLocked: boolean;
  /** Pages under the note lock: their map opens read-only. */
  isLocked: (pageId: string) => boolean;
  openPage: (pageId: string, mode: "main" | "tab") => void;
  openFile: (path: string, newTab: boolean) => void;
}

export function usePictureViews(context: PictureViewsContext) {
  const { session, local, showToast } = context;
  const graphOpenerRef = useRef<() => void>(() => {});
  const [mindmapOpen, setMindmapOpen] = useState(false);
  const { detail } = session;

  const open_graph = useCallback(() => graphOpenerRef.current(), []);

  const refusal = mindmap_refusal({
    textFile: local.text.doc !== null,
    localFile: local.doc !== null,
    pageType: detail?.page.pageType ?? null,
    encryptedLocked: context.encryptedLocked,
  });
  const open_mindmap = () => {
    if (refusal !== null) showToast(refusal);
    else setMindmapOpen(true);
  };

  let map: React.ReactNode = null;
  if (mindmapOpen && local.doc !== null) {
    map = (
      <MindmapView
        open
        pageId={`local:${local.doc.filePath}`}
        title={local.doc.title}
        blocks={local.doc.blocks}
        readOnly={false}
        onChange={local.edit_blocks}
        onJump={() => setMindmapOpen(false)}
        onClose={() => setMindmapOpen(false)}
      />
    );
  } else if (mindmapOpen && detail !== null && !context.encryptedLocked) {
    const pageId = detail.page.id;
    map = (
      <MindmapView
        open
        pageId={pageId}
        title={detail.page.title}
        blocks={detail.blocks}
        readOnly={context.isLocked(pageId)}
        onChange={(blocks: Block[]) => session.edit_blocks(pageId, blocks)}
        onJump={(blockId) => {
          setMindmapOpen(false);
          requestAnimationFrame(() => {
            const shown = session.detailRef.current;
            if (shown?.page.id === pageId) session.show_detail(shown, blockId);
          });
        }}
        onClose={() => setMindmapOpen(false)}
      />
    );
  }

  const dialogs = (
    <>
      <GraphHost
        openerRef={graphOpenerRef}
        pages={session.pages}
        currentPageId={detail?.page.id ?? null}
        folders={context.folders}
        currentFilePath={local.shownPath}
        onOpenPage={(pageId) => context.openPage(pageId, "main")}
        onOpenInNewTab={(pageId) => context.openPage(pageId, "tab")}
        onOpenFile={(path, newTab) => context.openFile(path, newTab)}
      />
      {map}
    </>
  );

  return { open_graph, open_mindmap, can_open_mindmap: refusal === null, dialogs };
}
