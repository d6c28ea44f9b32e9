// What a main window's commands run: the workspace shortcuts (none while the window is locked),
// the window's listeners and title, the rename shortcut's request, and the palette's actions.
import { useCallback, useState, type Dispatch, type SetStateAction } from "react";
import type { Keymap } from "../lib/shortcuts/types";
import type { PageDetail } from "../lib/types";
import type { SettingsSection } from "../settings/settings-dialog";
import type { AppLock } from "./app-lock/use-app-lock";
import { palette_actions } from "./palette/palette-actions";
import type { RenameRequest } from "./sidebar/sidebar";
import type { FileRenameRequest } from "./sidebar/folder-tree";
import type { ShowToast } from "./toast";
import type { LocalFiles } from "./use-local-files";
import type { PageOperations } from "./use-page-operations";
import type { PageSession } from "./use-page-session";
import type { Preferences } from "./use-preferences";
import { useRootListeners, type ShortcutHandlers } from "./use-root-listeners";
import type { useTabs } from "./use-tabs";
import type { ThemeControl } from "./use-theme";
import type { WorkspaceLists } from "./workspace-lists/use-workspace-lists";
import { window_title } from "./window-title";
import { is_editable_target } from "./workspace-shortcuts";

function ignore(): void {}

export interface WindowCommandSources {
  keymap: Keymap;
  /** The window's start has not yet read the keymap and shown the first page. */
  loading: boolean;
  preferences: Preferences;
  session: PageSession;
  detail: PageDetail | null;
  activePageId: string | null;
  local: LocalFiles;
  localPath: string | null;
  /** The text file open in the main area, if any. */
  textFileName: string | null;
  tabs: ReturnType<typeof useTabs>;
  operations: PageOperations;
  fileActions: { open_with_dialog: () => unknown; save_now: () => unknown; save_as: () => unknown };
  lists: WorkspaceLists;
  pictures: { open_mindmap: () => void; open_graph: () => void };
  clipper: { open: () => void };
  folders: { new_markdown_file: () => unknown };
  templates: { open_centre: () => void };
  theme: ThemeControl;
  appLock: AppLock;
  kbEnabled: boolean;
  setSettings: Dispatch<SetStateAction<SettingsSection | null>>;
  setPaletteOpen: Dispatch<SetStateAction<boolean>>;
  setTrashOpen: (open: boolean) => void;
  setFileRename: Dispatch<SetStateAction<FileRenameRequest | null>>;
  refreshAfterChanges: () => void;
  showToast: ShowToast;
}

export function useWindowCommands(sources: WindowCommandSources) {
  const { preferences, session, local, lists, operations, fileActions, pictures, appLock } =
    sources;
  const { prefs, set_sidebar_collapsed } = preferences;
  const { activePageId, localPath, setSettings, setPaletteOpen, setFileRename } = sources;
  const { tabs, tab_actions, toggle_split } = sources.tabs;
  const [renameRequest, setRenameRequest] = useState<RenameRequest | null>(null);

  const rename_focused = useCallback(() => {
    if (is_editable_target(document.activeElement)) return;
    const row = document.activeElement
      ?.closest("[data-page-row-id]")
      ?.getAttribute("data-page-row-id");
    const pageId = row ?? activePageId;
    if (pageId === null && localPath === null) return;
    if (prefs.sidebarCollapsed) set_sidebar_collapsed(false);
    if (pageId !== null) setRenameRequest((old) => ({ pageId, nonce: (old?.nonce ?? 0) + 1 }));
    else if (localPath !== null)
      setFileRename((old) => ({ path: localPath, nonce: (old?.nonce ?? 0) + 1 }));
  }, [activePageId, localPath, prefs.sidebarCollapsed, set_sidebar_collapsed, setFileRename]);

  const handlers: ShortcutHandlers = {
    ...preferences.editor_shortcuts,
    "app.settings": () => setSettings((current) => (current === null ? "storage" : null)),
    "app.search": () => setPaletteOpen((current) => !current),
    "app.toggleSidebar": () => set_sidebar_collapsed(!prefs.sidebarCollapsed),
    "app.renamePage": rename_focused,
    "app.mindmap": pictures.open_mindmap,
    "app.graph": pictures.open_graph,
    "app.lockNow": appLock.lock_now,
    "app.toggleSplitPane": toggle_split,
    "app.closeTab": () => {
      const key = tabs.active;
      void tab_actions.close(key);
    },
    "app.nextTab": () => void tab_actions.cycle(1),
    "app.prevTab": () => void tab_actions.cycle(-1),
    "app.newWindow": () => void operations.open_in_new_window(null),
    "app.newPage": () => operations.new_document(),
    "app.openMd": () => void fileActions.open_with_dialog(),
    "app.saveMd": () => void fileActions.save_now(),
    "app.saveAsMd": () => void fileActions.save_as(),
    "app.dailyNote": () => void lists.openDailyNote(),
    "app.todos": () => void lists.openTodoCenter(),
  };

  useRootListeners({
    keymap: sources.keymap,
    // A locked window answers no workspace shortcut; one still starting answers them once open.
    handlers,
    shortcuts:
      appLock.state === "checking" || (appLock.state === "open" && sources.loading)
        ? "wait"
        : appLock.state === "open"
          ? "open"
          : "closed",
    hasPending: session.has_pending,
    flush: session.flush,
    refreshAfterChanges: sources.refreshAfterChanges,
    openPage: (pageId, blockId) => session.open_page(pageId, blockId),
    showToast: sources.showToast,
    openDailyNote: () => void lists.openDailyNote(),
    openFile: (path) => void local.open_file(path),
    title:
      appLock.state === "open"
        ? window_title(sources.textFileName ?? local.doc?.fileName ?? null, sources.detail)
        : window_title(null, null),
  });

  const actions = palette_actions(
    {
      "act-daily": () => void lists.openDailyNote(),
      "act-todos": () => void lists.openTodoCenter(),
      "act-mindmap": pictures.open_mindmap,
      "act-graph": pictures.open_graph,
      "act-clip": () => sources.clipper.open(),
      "act-lock-now": appLock.lock_now,
      "act-new-doc": () => void operations.new_document(),
      "act-open-local-md": () => void fileActions.open_with_dialog(),
      "act-new-local-md": () => void sources.folders.new_markdown_file(),
      "act-toggle-source": handlers["editor.toggleSource"] ?? ignore,
      "act-settings": () => setSettings("storage"),
      "act-new-db": () => void operations.new_database(),
      "act-templates": sources.templates.open_centre,
      "act-trash": () => sources.setTrashOpen(true),
      "act-theme-dark": () => sources.theme.pick_mode("dark"),
      "act-theme-light": () => sources.theme.pick_mode("light"),
      "act-kb-settings": () => setSettings("kb"),
    },
    sources.kbEnabled,
  );

  return { actions, renameRequest };
}
