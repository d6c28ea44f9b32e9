// The folders on disk opened in the sidebar: one tree per folder, with paging, drag and drop,
// the entry menu and inline create and rename. The root owns the folder list; this keeps views.
import { useEffect, useLayoutEffect, useState, type KeyboardEvent, type ReactNode } from "react";
import { ERROR_TEXT_RULES, error_text } from "../../lib/bridge";
import {
  create_folder_entry,
  move_folder_entry,
  rename_folder_entry,
  trash_folder_entry,
  type FolderEntry,
} from "../../lib/commands/folders";
import type { ShowToast } from "../toast";
import { MoreHint, useFolderDrag } from "./folder-parts";
import {
  EXPANDED_KEY,
  FIRST_PAGE,
  entry_label,
  folder_chain,
  is_expanded,
  next_count,
  read_expanded,
  rename_expanded,
  set_expanded,
  type ExpandedMap,
  type WorkspaceFolder,
} from "./folder-model";
import {
  is_at_or_below,
  last_segment,
  normalise_path,
  parent_path,
  same_path,
} from "../../lib/local-paths";
import { FolderMenu } from "./folder-menu";
import type { MenuPoint } from "./popup-menu";
import { NameField, RowActions } from "./tree-parts";
import { useFolderListings } from "./use-folder-listings";

export const FOLDER_NEW_FILE_EVENT = "quirlo:folder-new-file";
const ERROR_MS = 3600;
const TRASH_ERROR_MS = 3200;

export interface FileRenameRequest {
  path: string;
  nonce: number;
}

export interface FolderTreesProps {
  folders: readonly WorkspaceFolder[];
  /** The folder list has been read from the settings. */
  ready: boolean;
  desktop: boolean;
  activeFilePath: string | null;
  renameRequest: FileRenameRequest | null;
  flush: () => Promise<void>;
  showToast: ShowToast;
  onOpenFile: (path: string) => void;
  onOpenFileInNewTab: (path: string) => void;
  onRemoveRoot: (path: string) => void;
  onRootRenamed: (from: string, entry: FolderEntry) => void;
  onPathRenamed: (from: string, to: string) => void;
  onPathRemoved: (path: string) => void;
}

type Editing =
  | { kind: "rename"; path: string; name: string; isRoot: boolean }
  | { kind: "note" | "folder"; parent: string };

interface MenuState {
  entry: FolderEntry;
  isRoot: boolean;
  point: MenuPoint;
}

function root_entry(folder: WorkspaceFolder): FolderEntry {
  return { ...folder, isDir: true, ext: "", size: 0, modifiedMs: 0, kind: "dir" };
}

function read_stored_expanded(): ExpandedMap {
  try {
    return read_expanded(window.localStorage.getItem(EXPANDED_KEY));
  } catch {
    return {};
  }
}

/** Renaming a file selects its name up to the last dot. */
function stem_end(name: string): number | undefined {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? dot : undefined;
}

/** Expands every folder from the root down to `folder`. */
function expand_chain(root: string, folder: string) {
  return (map: ExpandedMap) =>
    folder_chain(root, folder).reduce((next, path) => set_expanded(next, path, true), map);
}

const ICONS: Record<FolderEntry["kind"], string> = {
  dir: "📁",
  note: "📝",
  text: "📄",
  other: "📎",
};

export function FolderTrees(props: FolderTreesProps) {
  const { folders, desktop, showToast } = props;
  const [expanded, setExpanded] = useState<ExpandedMap>(read_stored_expanded);
  const listings = useFolderListings(folders, expanded, desktop);
  const [shown, setShown] = useState<Readonly<Record<string, number>>>({});
  const [editing, setEditing] = useState<Editing | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);

  useEffect(() => {
    try {
      window.localStorage.setItem(EXPANDED_KEY, JSON.stringify(expanded));
    } catch {
      // Not remembered when storage is unavailable.
    }
  }, [expanded]);

  // Folders opened after start-up begin expanded; those read at start keep their stored state.
  const [known, setKnown] = useState<readonly WorkspaceFolder[] | null>(null);
  if (props.ready && known !== folders) {
    setKnown(folders);
    const added =
      known === null ? [] : folders.filter((f) => !known.some((k) => same_path(k.path, f.path)));
    if (added.length > 0) {
      setExpanded((map) => added.reduce((next, f) => set_expanded(next, f.path, true), map));
    }
  }

  const root_of = (path: string) => folders.find((folder) => is_at_or_below(path, folder.path));

  // A rename request for an open file: reveal it and rename its row.
  const [seenRename, setSeenRename] = useState<FileRenameRequest | null>(null);
  if (props.renameRequest !== seenRename) {
    setSeenRename(props.renameRequest);
    const request = props.renameRequest;
    const root = request === null ? undefined : root_of(request.path);
    if (request !== null && root !== undefined) {
      setExpanded(expand_chain(root.path, parent_path(request.path)));
      setEditing({
        kind: "rename",
        path: request.path,
        name: last_segment(request.path),
        isRoot: false,
      });
    }
  }

  // In the commit that shows the folders: a click as they first show finds its tree, and gets
  // the name field instead of a note made under the default name.
  useLayoutEffect(() => {
    if (!desktop) return;
    const on_new_file = (event: Event) => {
      const parent = (event as CustomEvent<{ parent?: unknown }>).detail?.parent;
      if (typeof parent !== "string") return;
      const root = folders.find((folder) => is_at_or_below(parent, folder.path));
      if (root === undefined) return;
      event.preventDefault();
      setExpanded(expand_chain(root.path, parent));
      setEditing({ kind: "note", parent });
    };
    window.addEventListener(FOLDER_NEW_FILE_EVENT, on_new_file);
    return () => window.removeEventListener(FOLDER_NEW_FILE_EVENT, on_new_file);
  }, [desktop, folders]);

  const fail = (error: unknown, durationMs = ERROR_MS) =>
    showToast(error_text(error, ERROR_TEXT_RULES.folder_tree), durationMs);

  const toggle = (path: string, open?: boolean) => {
    const next = open ?? !is_expanded(expanded, path);
    setExpanded((map) => set_expanded(map, path, next));
    if (!next) {
      setShown((current) => {
        const copy = { ...current };
        delete copy[normalise_path(path)];
        return copy;
      });
    }
  };

  const activate = (entry: FolderEntry, newTab: boolean) => {
    if (entry.isDir) toggle(entry.path);
    else if (newTab) props.onOpenFileInNewTab(entry.path);
    else props.onOpenFile(entry.path);
  };

  const start_new = (kind: "note" | "folder", folder: string) => {
    toggle(folder, true);
    setEditing({ kind, parent: folder });
  };

  const start_rename = (entry: FolderEntry, isRoot: boolean) =>
    setEditing({ kind: "rename", path: entry.path, name: entry.name, isRoot });

  const commit = async (edit: Editing, value: string | null) => {
    setEditing(null);
    if (value === null) return;
    try {
      if (edit.kind === "rename") {
        const name = value.trim();
        if (name === "" || name === edit.name) return;
        await props.flush();
        const entry = await rename_folder_entry(edit.path, name);
        setExpanded((map) => rename_expanded(map, edit.path, entry.path));
        if (edit.isRoot) props.onRootRenamed(edit.path, entry);
        else listings.reload(parent_path(edit.path));
        props.onPathRenamed(edit.path, entry.path);
        return;
      }
      const entry = await create_folder_entry(edit.parent, value, edit.kind === "folder");
      listings.reload(edit.parent);
      if (entry.isDir) setExpanded((map) => set_expanded(map, entry.path, true));
      else props.onOpenFile(entry.path);
    } catch (error) {
      fail(error);
    }
  };

  const move_entry = async (path: string, target: string) => {
    try {
      await props.flush();
      const entry = await move_folder_entry(path, target);
      listings.reload(parent_path(path));
      listings.reload(target);
      setExpanded((map) => set_expanded(map, target, true));
      props.onPathRenamed(path, entry.path);
      showToast(`已移动到「${last_segment(target)}」`);
    } catch (error) {
      fail(error);
    }
  };

  const drag = useFolderDrag((path, target) => void move_entry(path, target));

  const trash_entry = async (entry: FolderEntry) => {
    try {
      await props.flush();
      await trash_folder_entry(entry.path);
      listings.reload(parent_path(entry.path));
      props.onPathRemoved(entry.path);
      showToast(`已将「${entry.name}」移到回收站`);
    } catch (error) {
      fail(error, TRASH_ERROR_MS);
    }
  };

  const open_menu = (entry: FolderEntry, isRoot: boolean, point: MenuPoint) =>
    setMenu({ entry, isRoot, point });

  const on_key = (event: KeyboardEvent, entry: FolderEntry, isRoot: boolean) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter") activate(entry, false);
    else if (event.key === "F2") {
      // Kept from the window's rename shortcut, which would rename the open page.
      event.preventDefault();
      start_rename(entry, isRoot);
    } else if (event.key === "ArrowRight" && entry.isDir) toggle(entry.path, true);
    else if (event.key === "ArrowLeft" && entry.isDir) toggle(entry.path, false);
  };

  const edit_row = (edit: Extract<Editing, { kind: "note" | "folder" }>, depth: number) => (
    <li key="new-entry" className="nb-tree-item">
      <div
        className="nb-tree-row nb-folder-row is-renaming"
        style={{ paddingLeft: 8 + 14 * depth }}
      >
        <span className="nb-tree-toggle-space" />
        <span className="nb-folder-icon" aria-hidden="true">
          {edit.kind === "folder" ? ICONS.dir : ICONS.note}
        </span>
        <NameField
          label={edit.kind === "folder" ? "文件夹名称" : "文件名（不写扩展名时为 .md 笔记）"}
          initial={edit.kind === "folder" ? "新建文件夹" : "未命名笔记"}
          onDone={(value) => void commit(edit, value)}
        />
      </div>
    </li>
  );

  const hint = (key: string, depth: number, content: ReactNode) => (
    <li key={key} className="nb-folder-hint" style={{ paddingLeft: 30 + 14 * depth }}>
      {content}
    </li>
  );

  /** The rows inside an expanded folder at `depth` (its entries sit one level deeper). */
  const children = (folder: string, depth: number, isRoot: boolean): ReactNode[] => {
    const items: ReactNode[] = [];
    const edit =
      editing !== null && editing.kind !== "rename" && same_path(editing.parent, folder)
        ? editing
        : null;
    if (edit?.kind === "folder") items.push(edit_row(edit, depth + 1));
    const state = listings.folder(folder);
    if (state?.error !== undefined && state.error !== null) {
      items.push(
        hint(
          "error",
          depth,
          <span className="nb-folder-error">
            {state.error}{" "}
            <button
              type="button"
              className="nb-link-btn"
              onClick={() => void listings.load(folder)}
            >
              重试
            </button>
            {isRoot && (
              <button
                type="button"
                className="nb-link-btn"
                onClick={() => props.onRemoveRoot(folder)}
              >
                移除
              </button>
            )}
          </span>,
        ),
      );
      return items;
    }
    if (state?.entries === undefined || state.entries === null) {
      items.push(hint("loading", depth, "读取中…"));
      if (edit?.kind === "note") items.push(edit_row(edit, depth + 1));
      return items;
    }
    const entries = state.entries;
    const count = shown[normalise_path(folder)] ?? FIRST_PAGE;
    const visible = entries.slice(0, count);
    const folderCount = visible.filter((entry) => entry.isDir).length;
    visible.forEach((entry, index) => {
      if (index === folderCount && edit?.kind === "note") items.push(edit_row(edit, depth + 1));
      items.push(row(entry, depth + 1, false));
    });
    if (folderCount === visible.length && edit?.kind === "note") {
      items.push(edit_row(edit, depth + 1));
    }
    if (entries.length === 0 && edit === null) items.push(hint("empty", depth, "空文件夹"));
    const set_count = (next: number) =>
      setShown((current) => ({ ...current, [normalise_path(folder)]: next }));
    if (entries.length > count) {
      items.push(
        <li key="more" className="nb-tree-item">
          <MoreHint
            shown={count}
            total={entries.length}
            indent={30 + 14 * depth}
            onMore={() => set_count(next_count(count, entries.length))}
            onAll={() => set_count(entries.length)}
          />
        </li>,
      );
    } else if (state.truncated) {
      items.push(hint("truncated", depth, "条目太多，只显示前 2000 项"));
    }
    return items;
  };

  function row(entry: FolderEntry, depth: number, isRoot: boolean): ReactNode {
    const open = entry.isDir && is_expanded(expanded, entry.path);
    const renameEdit =
      editing?.kind === "rename" && same_path(editing.path, entry.path) ? editing : null;
    const active =
      !entry.isDir && props.activeFilePath !== null && same_path(entry.path, props.activeFilePath);
    const classes = [
      "nb-tree-row",
      "nb-folder-row",
      isRoot ? "nb-folder-root" : "",
      entry.kind === "other" ? "is-other" : "",
      active ? "is-active" : "",
      menu !== null && same_path(menu.entry.path, entry.path) ? "menu-open" : "",
      renameEdit !== null ? "is-renaming" : "",
      drag.dragged !== null && same_path(drag.dragged, entry.path) ? "is-dragging" : "",
      drag.dropRow === entry.path ? "is-drop-inside" : "",
    ];
    return (
      <li
        key={entry.path}
        className="nb-tree-item"
        role="treeitem"
        aria-expanded={entry.isDir ? open : undefined}
      >
        <div
          className={classes.filter(Boolean).join(" ")}
          style={{ paddingLeft: 8 + 14 * depth }}
          data-folder-path={entry.path}
          title={entry.path}
          tabIndex={0}
          onClick={(event) => activate(entry, event.ctrlKey || event.metaKey)}
          onAuxClick={(event) => {
            if (event.button === 1 && !entry.isDir) props.onOpenFileInNewTab(entry.path);
          }}
          onMouseDown={(event) => {
            if (event.button === 1) event.preventDefault();
          }}
          onContextMenu={(event) => {
            event.preventDefault();
            open_menu(entry, isRoot, { x: event.clientX, y: event.clientY });
          }}
          onKeyDown={(event) => on_key(event, entry, isRoot)}
          {...drag.handlers(entry, !isRoot && renameEdit === null)}
        >
          <span className="nb-tree-toggle" aria-hidden="true">
            {entry.isDir ? (open ? "▾" : "▸") : ""}
          </span>
          <span className="nb-folder-icon" aria-hidden="true">
            {ICONS[entry.kind]}
          </span>
          {renameEdit !== null ? (
            <NameField
              label="新名称"
              initial={entry.name}
              selectEnd={entry.isDir ? undefined : stem_end(entry.name)}
              onDone={(value) => void commit(renameEdit, value)}
            />
          ) : (
            <span className="nb-tree-title">{isRoot ? entry.name : entry_label(entry)}</span>
          )}
          {isRoot && (
            <RowActions
              onMenu={(point) => open_menu(entry, true, point)}
              addTitle="新建笔记"
              addLabel="新建笔记"
              onAdd={() => start_new("note", entry.path)}
            />
          )}
        </div>
        {open && <ul role="group">{children(entry.path, depth, isRoot)}</ul>}
      </li>
    );
  }

  if (!desktop) {
    return folders.length > 0 ? (
      <p className="nb-sidebar-hint">打开本地文件夹需要桌面客户端。</p>
    ) : null;
  }

  return (
    <>
      {folders.map((folder) => (
        <ul
          key={folder.path}
          className="nb-tree nb-folder-tree"
          role="tree"
          aria-label={folder.name}
        >
          {row(root_entry(folder), 0, true)}
        </ul>
      ))}
      {menu !== null && (
        <FolderMenu
          key={menu.entry.path}
          entry={menu.entry}
          isRoot={menu.isRoot}
          point={menu.point}
          onClose={() => setMenu(null)}
          actions={{
            newEntry: (kind) => start_new(kind, menu.entry.path),
            refresh: () => listings.reload(menu.entry.path),
            openInNewTab: () => props.onOpenFileInNewTab(menu.entry.path),
            rename: () => start_rename(menu.entry, menu.isRoot),
            removeRoot: () => props.onRemoveRoot(menu.entry.path),
            trash: () => void trash_entry(menu.entry),
            fail,
            showToast,
          }}
        />
      )}
    </>
  );
}
