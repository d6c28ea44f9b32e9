// The browser's workspace: one JSON document held in memory, written whole to local storage and,
// under a host bridge, to the host. Commands answer copies, never the store's own objects.
import type { Block, Page } from "../types";
import { is_folder_page, resolve_wiki_link, WIKI_LINK } from "../wiki-links";
import { host_keeps_storage, host_read_storage, host_write_storage } from "./host-bridge";
import {
  STORAGE_WRITE_FAILED,
  is_record,
  read_text,
  remove_key,
  utf8_length,
  write_text,
} from "./local-store";
import { CODE_LIKE, block_text } from "./block-records";
import { LEGACY_WELCOME_TITLE, WELCOME_PAGE_ID, WELCOME_TITLE, seed_store } from "./seed";
import { deferred_members, parse_in_parts } from "./store-parts";
import type { BrowserWorkspaceStore } from "./store-document";
import { merge_by_page, page_versions, type ReplacedPage } from "./tab-merge";
import { index_page_tags } from "./tag-index";
import { send_toast, send_window_event, WORKSPACE_CHANGED_EVENT } from "../window-events";

export type { BrowserWorkspaceStore, DbMeta, PageLink } from "./store-document";

export const WORKSPACE_KEY = "quirlo_workspace_v1";
export const LEGACY_WORKSPACE_KEY = "vorpen_desktop_workspace_v1";
/** Where an unreadable stored document is kept instead of being overwritten by the seed. */
export const UNREADABLE_WORKSPACE_KEY = "quirlo_workspace_v1_unreadable";
/** Pages a save of one tab replaced with its own edit; written before the workspace. */
export const REPLACED_PAGES_KEY = "quirlo_workspace_v1_replaced";

let loaded: BrowserWorkspaceStore | null = null;
// The document's JSON as last read or written, so its size costs no second serialisation.
let loaded_text: string | null = null;
// The last size counted and the text it was counted from.
let measured: { text: string; size: number } | null = null;
// True while storage holds what memory holds: read from it, or the last save reached it.
let stored_as_loaded = false;
// Text of an unreadable document that could not be set aside yet: no save may overwrite it.
let unsaved_original: string | null = null;
// The stored text (local storage) the in-memory document was last in step with: read, written,
// or taken from another tab. Null under a host, which keeps one window's document.
let synced_text: string | null = null;
let watching = false;

function parse_store(text: string): BrowserWorkspaceStore | null {
  try {
    const value: unknown = JSON.parse(text);
    if (!is_record(value) || !Array.isArray(value.pages)) return null;
    return {
      pages: value.pages as Page[],
      ...deferred_members(value),
      settings: is_record(value.settings) ? (value.settings as Record<string, string>) : {},
    };
  } catch {
    return null;
  }
}

function stored_text(): string | null {
  const text = host_read_storage() ?? read_text(WORKSPACE_KEY);
  if (text !== null) return text;
  const legacy = read_text(LEGACY_WORKSPACE_KEY);
  if (legacy === null) return null;
  // The old key is removed only once the value stands under the new one.
  if (write_text(WORKSPACE_KEY, legacy)) remove_key(LEGACY_WORKSPACE_KEY);
  return legacy;
}

function set_aside(text: string): boolean {
  return write_text(UNREADABLE_WORKSPACE_KEY, text);
}

/** The stored document; what the tree does not need is parsed later, on first use. */
function read_document(text: string): BrowserWorkspaceStore | null {
  const store = parse_in_parts(text, () => {
    // Found only after the tree has shown: the pages stay, the text is kept like any unreadable
    // document's before a save may replace it, and storage no longer holds what memory holds.
    if (loaded !== store) return;
    stored_as_loaded = false;
    if (!set_aside(text)) unsaved_original = text;
  });
  return store ?? parse_store(text);
}

/** The workspace document; loaded on first use, then the same in-memory copy. */
export function load_browser_store(): BrowserWorkspaceStore {
  if (loaded !== null) return loaded;
  if (typeof document === "undefined") return seed_store();
  const text = stored_text();
  const parsed = text === null ? null : read_document(text);
  watch_other_tabs();
  if (parsed !== null) {
    loaded = parsed;
    loaded_text = text;
    stored_as_loaded = true;
    if (!host_keeps_storage()) synced_text = text;
    const welcome = parsed.pages.find((page) => page.id === WELCOME_PAGE_ID);
    if (welcome !== undefined && welcome.title === LEGACY_WELCOME_TITLE) {
      welcome.title = WELCOME_TITLE;
      save_browser_store(parsed);
    }
    return parsed;
  }
  loaded = seed_store();
  if (text !== null && !set_aside(text)) {
    unsaved_original = text;
    return loaded;
  }
  if (save_browser_store(loaded) && !host_keeps_storage()) synced_text = loaded_text;
  return loaded;
}

/**
 * Writes the document; true when it reached the storage that is read first. When another tab
 * wrote since this one last read or wrote, the pages this tab changed go into the workspace as
 * stored now, and the other tab's pages are taken as they are.
 */
export function save_browser_store(store: BrowserWorkspaceStore): boolean {
  loaded = store;
  measured = null;
  stored_as_loaded = false;
  const replaced = take_stored_changes(store);
  // Writing reads every member, which may find a deferred part unreadable and keep its text.
  const text = JSON.stringify(store);
  if (unsaved_original !== null) {
    if (!set_aside(unsaved_original)) return false;
    unsaved_original = null;
  }
  loaded_text = text;
  // The tab whose edit is replaced learns it from this key while it still holds that edit.
  if (replaced.length > 0) write_text(REPLACED_PAGES_KEY, JSON.stringify({ pages: replaced }));
  const host = host_write_storage(text);
  const local = write_text(WORKSPACE_KEY, text);
  if (local && synced_text !== null) synced_text = text;
  stored_as_loaded = host_keeps_storage() ? host : local;
  return stored_as_loaded;
}

/** `merged` becomes the document's content; the tags of the pages taken from it are read again. */
function adopt(store: BrowserWorkspaceStore, merged: BrowserWorkspaceStore, taken: string[]): void {
  // Assigned member by member: a document read in parts keeps its members behind setters.
  Object.assign(store, merged);
  for (const id of taken) {
    index_page_tags(
      store,
      id,
      store.blocks.filter((block) => block.pageId === id),
    );
  }
}

/** Before a save: another tab's write since the last sync merged in by page. */
function take_stored_changes(store: BrowserWorkspaceStore): ReplacedPage[] {
  if (synced_text === null || host_keeps_storage()) return [];
  const now = read_text(WORKSPACE_KEY);
  if (now === null || now === synced_text) return [];
  const base = parse_store(synced_text);
  const theirs = parse_store(now);
  if (base === null || theirs === null) return [];
  const { merged, replaced, taken } = merge_by_page(base, store, theirs);
  adopt(store, merged, taken);
  synced_text = now;
  return replaced;
}

/** Another tab wrote the workspace: its pages are taken, this tab's own changes kept. */
function take_other_tab_write(text: string): void {
  if (loaded === null || synced_text === null || text === synced_text) return;
  const base = parse_store(synced_text);
  const theirs = parse_store(text);
  if (base === null || theirs === null) return;
  const { merged, taken, kept } = merge_by_page(base, loaded, theirs);
  adopt(loaded, merged, taken);
  synced_text = text;
  measured = null;
  loaded_text = kept.length === 0 ? text : null;
  stored_as_loaded = kept.length === 0;
  if (taken.length > 0) send_window_event(WORKSPACE_CHANGED_EVENT, taken);
}

/** Tells the user when another tab's save replaced this tab's edit of a page. */
function tell_replaced(text: string): void {
  if (loaded === null) return;
  let pages: ReplacedPage[];
  try {
    const value = JSON.parse(text) as { pages?: unknown };
    pages = Array.isArray(value.pages) ? (value.pages as ReplacedPage[]) : [];
  } catch {
    return;
  }
  if (pages.length === 0) return;
  const versions = page_versions(loaded);
  for (const page of pages) {
    if (versions.get(page.id) !== page.version) continue;
    send_toast(`另一个标签页的保存替换了你对「${page.title}」的修改`);
  }
}

function watch_other_tabs(): void {
  if (watching || typeof window === "undefined") return;
  watching = true;
  window.addEventListener("storage", (event: StorageEvent) => {
    if (event.newValue === null) return;
    if (event.key === REPLACED_PAGES_KEY) tell_replaced(event.newValue);
    else if (event.key === WORKSPACE_KEY) take_other_tab_write(event.newValue);
  });
}

/** True when storage already holds the in-memory document, so an unchanged value needs no write. */
export function browser_store_saved(): boolean {
  return stored_as_loaded;
}

/** Saves after a change, or fails the command so the caller keeps its edit pending. */
export function commit(store: BrowserWorkspaceStore): void {
  if (!save_browser_store(store)) throw new Error(STORAGE_WRITE_FAILED);
}

/** Replaces the in-memory document (a restored backup). */
export function replace_browser_store(text: string): BrowserWorkspaceStore | null {
  const parsed = parse_store(text);
  if (parsed === null) return null;
  commit(parsed);
  return parsed;
}

/**
 * The UTF-8 size of the document's JSON as it stands now, counted the first time the returned
 * function is called: counting megabytes of text costs more than everything else the window reads
 * at start, and the size is only shown later.
 */
export function browser_store_size(): () => number {
  const store = load_browser_store();
  const text = loaded_text ?? JSON.stringify(store);
  return () => {
    if (measured?.text !== text) measured = { text, size: utf8_length(text) };
    return measured.size;
  };
}

/** Forgets the in-memory copy so the next use reads storage again (tests, a reload). */
export function reset_browser_store(): void {
  loaded = null;
  loaded_text = null;
  measured = null;
  stored_as_loaded = false;
  unsaved_original = null;
  synced_text = null;
}

export function live_pages(store: BrowserWorkspaceStore): Page[] {
  return store.pages.filter((page) => !page.isTrashed);
}

export function find_page(store: BrowserWorkspaceStore, id: string): Page | undefined {
  return store.pages.find((page) => page.id === id);
}

export function page_not_found(id: string): Error {
  return new Error(`未找到页面 (${id})`);
}

export function page_blocks(store: BrowserWorkspaceStore, pageId: string): Block[] {
  return store.blocks
    .filter((block) => block.pageId === pageId)
    .sort((a, b) => a.sortOrder - b.sortOrder);
}

/** One above the highest sortOrder among the live pages under `parentId`; 0 when none. */
export function next_sibling_order(store: BrowserWorkspaceStore, parentId: string | null): number {
  let highest = -1;
  for (const page of store.pages) {
    if (!page.isTrashed && page.parentId === parentId) highest = Math.max(highest, page.sortOrder);
  }
  return highest + 1;
}

const PAGE_ID_ATTRIBUTE = /data-page-id\s*=\s*["']([^"']+)["']/g;

function cell_html(block: Block): string {
  const cells: unknown[] = [];
  const collect = (row: unknown) => {
    if (Array.isArray(row)) cells.push(...(row as unknown[]));
  };
  collect(block.props.headers);
  if (Array.isArray(block.props.rows)) block.props.rows.forEach(collect);
  return cells.filter((cell) => typeof cell === "string").join(" ");
}

/** The page's outgoing links and its tags, read again from its blocks; answers how many links
 * came from wiki links (a target an anchor reached first counts with the anchors). */
export function reindex_page(store: BrowserWorkspaceStore, pageId: string): number {
  const blocks = store.blocks.filter((block) => block.pageId === pageId);
  index_page_tags(store, pageId, blocks);
  store.pageLinks = store.pageLinks.filter((link) => link.sourcePageId !== pageId);
  const live = new Map<string, string>();
  const by_title = new Map<string, string>();
  const folders = new Set<string>();
  for (const page of store.pages) {
    if (page.isTrashed) continue;
    live.set(page.id, page.id);
    const title = page.title.trim().toLowerCase();
    // A note wins over a folder page of the same title, as the editor links them.
    const first = by_title.get(title);
    if (first === undefined || (folders.has(first) && !is_folder_page(page))) {
      by_title.set(title, page.id);
    }
    if (is_folder_page(page)) folders.add(page.id);
  }
  const seen = new Set<string>();
  let from_wiki = 0;
  for (const block of blocks.sort((a, b) => a.sortOrder - b.sortOrder)) {
    if (CODE_LIKE.has(block.blockType)) continue;
    const text = block_text(block);
    const excerpt = text.slice(0, 140);
    const targets: string[] = [];
    const html = block.blockType === "table" ? cell_html(block) : block.content;
    for (const match of html.matchAll(PAGE_ID_ATTRIBUTE)) targets.push(match[1] ?? "");
    const anchors = targets.length;
    for (const match of text.matchAll(WIKI_LINK)) {
      const id = resolve_wiki_link(match[1] ?? "", (title) =>
        by_title.get(title.toLowerCase()),
      )?.page;
      if (id !== undefined) targets.push(id);
    }
    targets.forEach((target, index) => {
      if (target === pageId || !live.has(target) || seen.has(target)) return;
      seen.add(target);
      store.pageLinks.push({ sourcePageId: pageId, targetPageId: target, excerpt });
      if (index >= anchors) from_wiki += 1;
    });
  }
  return from_wiki;
}
