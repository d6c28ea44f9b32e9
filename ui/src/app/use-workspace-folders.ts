// The folders on disk opened in the sidebar: read at start, added with the folder chooser,
// removed or renamed from the folder tree, kept in the setting `workspaceFolders` and handed to
// the file watcher.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLatest } from "../components/use-latest";
import { pick_folder_dialog, set_watched_paths } from "../lib/commands/folders";
import { set_setting } from "../lib/commands/workspace";
import {
  last_segment,
  read_workspace_folders,
  same_path,
  type WorkspaceFolder,
} from "./sidebar/folder-model";
import { failure_text, type ShowToast } from "./toast";

const PICK_TITLE = "选择要在侧栏打开的文件夹";

function ignore(): void {}

export function useWorkspaceFolders(showToast: ShowToast, desktop: boolean) {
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

  // The watcher follows the opened folders; it is told only when the list really changed (it
  // starts with nothing to follow).
  const watched = useRef(JSON.stringify([]));
  useEffect(() => {
    if (!desktop) return;
    const dirs = folders.map((folder) => folder.path);
    const key = JSON.stringify(dirs);
    if (watched.current === key) return;
    watched.current = key;
    set_watched_paths(dirs, []).catch(ignore);
  }, [desktop, folders]);

  return { folders, restore, add, remove, rename_root };
}
