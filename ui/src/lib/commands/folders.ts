// Folders on disk shown in the sidebar: listing, the entry operations, note search, the folder
// chooser and the watcher. Outside the desktop runtime there is no disk to reach.
import { invoke_command, is_desktop_shell, type CommandArgs } from "../bridge";

export type FolderEntryKind = "dir" | "note" | "text" | "other";

export interface FolderEntry {
  name: string;
  path: string;
  isDir: boolean;
  ext: string;
  size: number;
  modifiedMs: number;
  kind: FolderEntryKind;
}

export interface FolderListing {
  path: string;
  entries: FolderEntry[];
  /** The folder holds more entries than the listing carries. */
  truncated: boolean;
}

export const FOLDERS_DESKTOP_ONLY = "打开本地文件夹仅支持桌面客户端";
export const SYSTEM_APP_DESKTOP_ONLY = "打开文本文件仅支持桌面客户端";

async function desktop_only<T>(message: string, name: string, args: CommandArgs): Promise<T> {
  if (!is_desktop_shell()) throw new Error(message);
  return invoke_command<T>(name, args);
}

export const list_folder_entries = (path: string) =>
  desktop_only<FolderListing>(FOLDERS_DESKTOP_ONLY, "list_folder_entries", { path });

export const create_folder_entry = (parent: string, name: string, isDir: boolean) =>
  desktop_only<FolderEntry>(FOLDERS_DESKTOP_ONLY, "create_folder_entry", { parent, name, isDir });

export const rename_folder_entry = (path: string, newName: string) =>
  desktop_only<FolderEntry>(FOLDERS_DESKTOP_ONLY, "rename_folder_entry", { path, newName });

export const move_folder_entry = (path: string, targetDir: string) =>
  desktop_only<FolderEntry>(FOLDERS_DESKTOP_ONLY, "move_folder_entry", { path, targetDir });

export const trash_folder_entry = (path: string) =>
  desktop_only<null>(FOLDERS_DESKTOP_ONLY, "trash_folder_entry", { path });

export const open_with_system_app = (path: string) =>
  desktop_only<null>(SYSTEM_APP_DESKTOP_ONLY, "open_with_system_app", { path });

/** The chosen folder, or null when the user cancels (always null outside the desktop). */
export async function pick_folder_dialog(
  defaultPath: string | null,
  title: string | null,
): Promise<string | null> {
  if (!is_desktop_shell()) return null;
  return invoke_command<string | null>("pick_folder_dialog", { defaultPath, title });
}

/** Tells the file watcher what to follow; nothing to follow outside the desktop. */
export async function set_watched_paths(dirs: string[], files: string[]): Promise<void> {
  if (!is_desktop_shell()) return;
  await invoke_command<null>("set_watched_paths", { dirs, files });
}

/** A note found in an opened folder: by its name (line 0) or by its first matching line. */
export interface FolderNoteHit {
  path: string;
  name: string;
  rootName: string;
  line: number;
  snippet: string;
}

export const search_folder_notes = (
  roots: readonly { path: string; name: string }[],
  query: string,
) =>
  desktop_only<FolderNoteHit[]>(FOLDERS_DESKTOP_ONLY, "search_folder_notes", {
    roots: roots.map((root) => [root.path, root.name]),
    query,
  });

/** The Markdown files under the folders and the links between them (file indexes). */
export interface FolderMdGraph {
  files: { path: string; rel: string; name: string; root: number }[];
  links: [number, number][];
  truncated: boolean;
}

export const folder_md_graph = (roots: [string, string][]) =>
  desktop_only<FolderMdGraph>(FOLDERS_DESKTOP_ONLY, "folder_md_graph", { roots });
