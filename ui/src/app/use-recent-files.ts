// The recently opened local files of the window, written to their setting after every change.
import { useCallback, useRef, useState } from "react";
import { set_setting } from "../lib/commands/workspace";
import {
  read_recent_files,
  RECENT_FILES_SETTING,
  removed_recent_files,
  renamed_recent_files,
  with_recent_file,
  without_recent_file,
  type RecentFile,
} from "../lib/recent-files";

function ignore(): void {}

export function useRecentFiles() {
  const [files, setFiles] = useState<RecentFile[]>([]);
  // Kept beside the state so that changes in one tick build on each other.
  const filesRef = useRef<RecentFile[]>([]);

  const store = useCallback(
    (next: RecentFile[] | null) => {
      if (next === null) return;
      filesRef.current = next;
      setFiles(next);
      set_setting(RECENT_FILES_SETTING, JSON.stringify(next)).catch(ignore);
    },
    [filesRef],
  );

  /** Start-up: the stored list. */
  const restore = useCallback((text: string | undefined) => {
    filesRef.current = read_recent_files(text);
    setFiles(filesRef.current);
  }, []);

  const add = useCallback(
    (entry: RecentFile) => store(with_recent_file(filesRef.current, entry)),
    [filesRef, store],
  );
  const remove = useCallback(
    (path: string) => store(without_recent_file(filesRef.current, path)),
    [filesRef, store],
  );
  const path_renamed = useCallback(
    (from: string, to: string) => store(renamed_recent_files(filesRef.current, from, to)),
    [filesRef, store],
  );
  const path_removed = useCallback(
    (path: string) => store(removed_recent_files(filesRef.current, path)),
    [filesRef, store],
  );

  return { files, restore, add, remove, path_renamed, path_removed };
}

export type RecentFiles = ReturnType<typeof useRecentFiles>;
