// Pure rules of the folder trees: the opened-folder setting, which entries a folder shows,
// where a drop may land and the stored expansion map.
import type { FolderEntry } from "../../lib/commands/folders";
import {
  is_at_or_below,
  last_segment,
  moved_path,
  parent_path,
  same_path,
} from "../../lib/local-paths";
import { setting_records } from "../../lib/setting-records";

export interface WorkspaceFolder {
  path: string;
  name: string;
}

/** Entries a folder shows at first, and how many more each step adds. */
export const FIRST_PAGE = 100;
export const PAGE_STEP = 200;

/** The opened folders of the setting: entries with a non-empty text `path`; others are skipped. */
export function read_workspace_folders(text: string | undefined): WorkspaceFolder[] {
  const folders: WorkspaceFolder[] = [];
  for (const item of setting_records(text)) {
    const { path, name } = item;
    if (typeof path !== "string" || path === "") continue;
    folders.push({
      path,
      name: typeof name === "string" && name !== "" ? name : last_segment(path),
    });
  }
  return folders;
}

/** Notes show their name without the extension; everything else its full name. */
export function entry_label(entry: Pick<FolderEntry, "name" | "kind">): string {
  if (entry.kind !== "note") return entry.name;
  const dot = entry.name.lastIndexOf(".");
  return dot > 0 ? entry.name.slice(0, dot) : entry.name;
}

/** The listed order with folders first; within each group the listing's order stays. */
export function order_entries(entries: readonly FolderEntry[]): FolderEntry[] {
  return [...entries.filter((entry) => entry.isDir), ...entries.filter((entry) => !entry.isDir)];
}

/** The next shown count after "加载更多": 200 more, never beyond the total. */
export function next_count(shown: number, total: number): number {
  return Math.min(total, shown + PAGE_STEP);
}

/**
 * Where a dragged entry lands when dropped on a row: a folder row is the folder, a file row
 * stands for its folder. Null when the drop would do nothing or cannot work: onto the entry
 * itself, into its current parent, or into a folder below the dragged one.
 */
export function drop_target(
  dragged: string,
  row: Pick<FolderEntry, "path" | "isDir">,
): string | null {
  const target = row.isDir ? row.path : parent_path(row.path);
  if (target === "" || is_at_or_below(target, dragged)) return null;
  if (same_path(target, parent_path(dragged))) return null;
  return target;
}

export type ExpandedMap = Readonly<Record<string, true>>;

export const EXPANDED_KEY = "quirlo.folderTree.expanded";

export function read_expanded(text: string | null): ExpandedMap {
  if (text === null) return {};
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    return Object.fromEntries(
      Object.entries(value).filter((entry): entry is [string, true] => entry[1] === true),
    );
  } catch {
    return {};
  }
}

export function set_expanded(map: ExpandedMap, path: string, open: boolean): ExpandedMap {
  const next: Record<string, true> = {};
  for (const key of Object.keys(map)) if (!same_path(key, path)) next[key] = true;
  if (open) next[path] = true;
  return next;
}

export function is_expanded(map: ExpandedMap, path: string): boolean {
  if (map[path] === true) return true;
  return Object.keys(map).some((key) => same_path(key, path));
}

/** Moves the expansion of `from` and every path below it to `to`. */
export function rename_expanded(map: ExpandedMap, from: string, to: string): ExpandedMap {
  const next: Record<string, true> = {};
  for (const key of Object.keys(map)) next[moved_path(key, from, to) ?? key] = true;
  return next;
}

/** Every folder from the root down to `folder`, both included; empty when it is not inside. */
export function folder_chain(root: string, folder: string): string[] {
  if (!is_at_or_below(folder, root)) return [];
  const chain = [folder];
  let current = folder;
  while (!same_path(current, root)) {
    const parent = parent_path(current);
    if (parent === "" || parent === current) break;
    chain.unshift(parent);
    current = parent;
  }
  return chain;
}
