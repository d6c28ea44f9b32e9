// The recently opened local files: newest first, one entry per path, kept in the setting
// `recentLocalMdFiles`. Each rule answers the new list, or null when nothing changed.
import { is_at_or_below, last_segment, rejoined_path } from "./local-paths";
import { setting_records } from "./setting-records";

export interface RecentFile {
  filePath: string;
  fileName: string;
  title: string;
}

export const RECENT_FILES_SETTING = "recentLocalMdFiles";
export const MAX_RECENT_FILES = 12;

/** The stored list; entries without a usable path are skipped. */
export function read_recent_files(text: string | undefined): RecentFile[] {
  const files: RecentFile[] = [];
  for (const item of setting_records(text)) {
    const { filePath, fileName, title } = item;
    if (typeof filePath !== "string" || filePath === "") continue;
    const name =
      typeof fileName === "string" && fileName !== "" ? fileName : last_segment(filePath);
    files.push({ filePath, fileName: name, title: typeof title === "string" ? title : name });
  }
  return files.slice(0, MAX_RECENT_FILES);
}

/** The entry goes first; an older entry of the same path leaves. */
export function with_recent_file(list: readonly RecentFile[], entry: RecentFile): RecentFile[] {
  const others = list.filter((file) => file.filePath !== entry.filePath);
  return [entry, ...others].slice(0, MAX_RECENT_FILES);
}

export function without_recent_file(
  list: readonly RecentFile[],
  filePath: string,
): RecentFile[] | null {
  const kept = list.filter((file) => file.filePath !== filePath);
  return kept.length === list.length ? null : kept;
}

/** Entries at or below `from` move to `to`, named after their new last segment. */
export function renamed_recent_files(
  list: readonly RecentFile[],
  from: string,
  to: string,
): RecentFile[] | null {
  let changed = false;
  const next = list.map((file) => {
    const moved = rejoined_path(file.filePath, from, to);
    if (moved === null || moved === file.filePath) return file;
    changed = true;
    return { ...file, filePath: moved, fileName: last_segment(moved) };
  });
  return changed ? next : null;
}

/** Entries at or below a removed path leave. */
export function removed_recent_files(
  list: readonly RecentFile[],
  removed: string,
): RecentFile[] | null {
  const kept = list.filter((file) => !is_at_or_below(file.filePath, removed));
  return kept.length === list.length ? null : kept;
}
