// The folders on disk opened in the sidebar: read at start, added with the folder chooser,
// removed or renamed from the folder tree, kept in the setting `workspaceFolders` and handed to
// the file watcher with the open file; what the folder trees are given to open files and report
// changes; and where a new Markdown file goes.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLatest } from "../components/use-latest";
import {
  create_folder_entry,
  pick_folder_dialog,
  set_watched_paths,
} from "../lib/commands/folders";
import { save_markdown_file_dialog } from "../lib/commands/local-files";
import { set_setting } from "../lib/commands/workspace";
import { read_workspace_folders, type WorkspaceFolder } from "./sidebar/folder-model";
import { is_at_or_below, last_segment, parent_path, same_path } from "../lib/local-paths";
import type { TabRef } from "../lib/tab-model";
import {
  FOLDER_NEW_FILE_EVENT,
  type FileRenameRequest,
  type FolderTreesProps,
} from "./sidebar/folder-tree";
import { failure_text, type ShowToast } from "./toast";
import type { LocalFiles } from "./use-local-files";

const PICK_TITLE = "选择要在侧栏打开的文件夹";
const NEW_NOTE_NAME = "未命名笔记";
const NEW_NOTE_TEXT = "# 新建笔记\n\n";

/** The folder of `path` when it lies inside an opened folder, else the first opened folder. */
export function new_file_folder(folders: readonly WorkspaceFolder[], path: string | null) {
  const holder = path === null ? null : parent_path(path);
  if (holder !== null && folders.some((folder) => is_at_or_below(holder, folder.path))) {
    return holder;
  }
  return folders[0]?.path ?? null;
}

function ignore(): void {}

interface FolderContext {
  showToast: ShowToast;
  desktop: boolean;
  /** The stored list has been read. */
  ready: boolean;
  flush: () => Promise<void>;
  local: LocalFiles;
  tabs: {
    open_new: (ref: TabRef) => Promise<void>;
    rename_path: (from: string, to: string) => void;
    drop_path: (path: string) => Promise<void>;
  };
  renameRequest: FileRenameRequest | null;
}

export function useWorkspaceFolders(context: FolderContext) {
  const { showToast, desktop, local, tabs } = context;
  const [folders, setFolders] = useState<WorkspaceFolder[]>([]);
  const foldersRef = useLatest(folders);

  const store = useCallback((next: WorkspaceFolder[]) => {
    setFolders(next);
    set_setting("workspaceFolders", JSON.stringify(next)).catch(ignore);
  }, []);

  /** Start-up: the stored list; entries without a usable path are skipped. */
  const restore = useCallback((text: string | undefined) => {
    setFolders(read_workspace_folders(text));
  }, []);

  const add = useCallback(async () => {
    let path: string | null;
    try {
      path = await pick_folder_dialog(null, PICK_TITLE);
    } catch (error) {
      showToast(`无法打开文件夹：${failure_text(error)}`, 3600);
      return;
    }
    if (path === null || path === "") return;
    const listed = foldersRef.current.find((folder) => same_path(folder.path, path));
    if (listed !== undefined) {
      showToast(`「${listed.name}」已在侧栏中`);
      return;
    }
    store([...foldersRef.current, { path, name: last_segment(path) }]);
  }, [foldersRef, showToast, store]);

  const remove = useCallback(
    (path: string) => store(foldersRef.current.filter((folder) => !same_path(folder.path, path))),
    [foldersRef, store],
  );

  const rename_root = useCallback(
    (from: string, to: string, name: string) =>
      store(
        foldersRef.current.map((folder) =>
          same_path(folder.path, from) ? { path: to, name } : folder,
        ),
      ),
    [foldersRef, store],
  );

  // The watcher follows the opened folders and the open file when no opened folder holds it;
  // it is told only when that really changed (it starts with nothing to follow).
  const watched = useRef(JSON.stringify([[], []]));
  const openPath = local.shownPath;
  useEffect(() => {
    if (!desktop) return;
    const dirs = folders.map((folder) => folder.path);
    const outside = openPath !== null && !dirs.some((dir) => is_at_or_below(openPath, dir));
    const files = outside ? [openPath] : [];
    const key = JSON.stringify([dirs, files]);
    if (watched.current === key) return;
    watched.current = key;
    set_watched_paths(dirs, files).catch(ignore);
  }, [desktop, folders, openPath]);

  /** A new note: in an opened folder (a tree that holds it creates it), else where the user says. */
  const new_markdown_file = useCallback(async () => {
    const listed = foldersRef.current;
    const parent = desktop ? new_file_folder(listed, local.shownPath) : null;
    try {
      if (parent === null) {
        const chosen = await save_markdown_file_dialog("新建笔记.md", NEW_NOTE_TEXT);
        if (chosen !== null && chosen !== "") await local.open_file(chosen);
        return;
      }
      const event = new CustomEvent(FOLDER_NEW_FILE_EVENT, {
        detail: { parent },
        cancelable: true,
      });
      if (!window.dispatchEvent(event)) return;
      const entry = await create_folder_entry(parent, NEW_NOTE_NAME, false);
      await local.open_file(entry.path);
    } catch (error) {
      showToast(`新建失败：${failure_text(error)}`, 3600);
    }
  }, [desktop, foldersRef, local, showToast]);

  const tree: Omit<FolderTreesProps, "desktop"> = {
    folders,
    ready: context.ready,
    activeFilePath: local.shownPath,
    renameRequest: context.renameRequest,
    flush: context.flush,
    showToast,
    onOpenFile: (path) => void local.open_file(path),
    onOpenFileInNewTab: (path) => void tabs.open_new({ kind: "file", path }),
    onRemoveRoot: remove,
    onRootRenamed: (from, entry) => rename_root(from, entry.path, entry.name),
    onPathRenamed: (from, to) => {
      tabs.rename_path(from, to);
      local.path_renamed(from, to);
    },
    onPathRemoved: (path) => {
      local.path_removed(path);
      void tabs.drop_path(path);
    },
  };

  return { folders, restore, add, new_markdown_file, tree };
}
