// The root's lists beside the page tree: recent pages, daily notes and open to-dos.
import type { Page, PageDetail } from "../../lib/types";
import type { ShowToast } from "../toast";
import { useDailyNotes } from "./use-daily-notes";
import { useRecentPages } from "./use-recent-pages";
import { useTodos } from "./use-todos";

interface WorkspaceListsDeps {
  pages: readonly Page[];
  detail: PageDetail | null;
  activePageId: string | null;
  openPage: (pageId: string, blockId?: string | null) => Promise<unknown>;
  refreshLists: () => Promise<unknown>;
  flush: () => Promise<void>;
  showToast: ShowToast;
  /** The window is open: not behind the start-up password (nor still checking for one). */
  open: boolean;
}

export function useWorkspaceLists(deps: WorkspaceListsDeps) {
  const recent = useRecentPages(deps.pages, deps.activePageId);
  const daily = useDailyNotes(deps);
  const todos = useTodos({
    detail: deps.detail,
    flush: deps.flush,
    reloadIfOpen: async (pageId) => {
      if (deps.detail?.page.id === pageId) await deps.openPage(pageId);
    },
    openPage: (pageId, blockId) => void deps.openPage(pageId, blockId),
    showToast: deps.showToast,
    open: deps.open,
  });
  return { ...recent, ...daily, ...todos };
}

export type WorkspaceLists = ReturnType<typeof useWorkspaceLists>;
