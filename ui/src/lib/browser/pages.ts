// Page tree commands on the browser store.
import { page_of_input } from "../new-page";
import type { CreatePageInput, Page, PageBlocksPart, PageDetail, UpdatePagePatch } from "../types";
import { apply_browser_template } from "./templates";
import { copy, new_id, now_iso } from "./local-store";
import { make_block } from "./block-records";
import { drop_page_tags } from "./tag-index";
import { ensure_browser_database } from "./database";
import {
  type BrowserWorkspaceStore,
  commit,
  find_page,
  live_pages,
  next_sibling_order,
  page_blocks,
  page_not_found,
  reindex_page,
} from "./workspace-store";

export const CYCLE_MESSAGE = "Validation error: Cannot move a page inside its own descendant";

function by_order(a: Page, b: Page): number {
  return (
    a.sortOrder - b.sortOrder ||
    (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0)
  );
}

export function list_pages(store: BrowserWorkspaceStore): Page[] {
  return copy(live_pages(store).sort(by_order));
}

export function list_trashed_pages(store: BrowserWorkspaceStore): Page[] {
  const trashed = store.pages.filter((page) => page.isTrashed);
  return copy(
    trashed.sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0)),
  );
}

/** Which of a page's blocks `get_page_detail` answers: `limit` of them from `from` on. */
export interface BlockRange {
  from?: number;
  limit?: number;
}

/**
 * The page with its blocks, where it sits and what links to it; given a range, only its blocks
 * and how many the page has, and from any later block on the page and its blocks alone.
 */
export function get_page_detail(
  store: BrowserWorkspaceStore,
  id: string,
  range?: BlockRange,
): PageDetail | PageBlocksPart {
  const page = find_page(store, id);
  if (page === undefined) throw page_not_found(id);
  const all = page_blocks(store, id);
  if (range === undefined) return copy({ page, blocks: all, ...page_place(store, id) });
  const from = range.from ?? 0;
  const blocks = all.slice(from, range.limit === undefined ? undefined : from + range.limit);
  const blockCount = all.length;
  if (from > 0) return copy({ page, blocks, blockCount });
  return copy({ page, blocks, blockCount, ...page_place(store, id) });
}

/** A page's live ancestors (root first, the page last), its backlinks and its live children. */
function page_place(store: BrowserWorkspaceStore, id: string) {
  const live = new Map(live_pages(store).map((entry) => [entry.id, entry]));
  const breadcrumbs = [];
  const seen = new Set<string>();
  for (let at = live.get(id); at !== undefined && !seen.has(at.id);) {
    seen.add(at.id);
    breadcrumbs.unshift({ id: at.id, title: at.title, icon: at.icon });
    at = at.parentId === null ? undefined : live.get(at.parentId);
  }
  const backlinks = store.pageLinks.flatMap((link) => {
    const source = link.targetPageId === id ? live.get(link.sourcePageId) : undefined;
    return source === undefined
      ? []
      : [
          {
            sourcePageId: source.id,
            sourceTitle: source.title,
            sourceIcon: source.icon,
            excerpt: link.excerpt,
          },
        ];
  });
  const children = [...live.values()].filter((child) => child.parentId === id).sort(by_order);
  return { breadcrumbs, backlinks, children };
}

export function create_page(store: BrowserWorkspaceStore, input: CreatePageInput): Page {
  const parentId = input.parentId?.trim() || null;
  const page = page_of_input(new_id("page"), input, next_sibling_order(store, parentId), now_iso());
  store.pages.push(page);
  if (input.templateId) apply_browser_template(store, page, input.templateId);
  else if (page.pageType === "database") ensure_browser_database(store, page.id);
  else store.blocks.push(make_block(page.id, 0, "paragraph", ""));
  commit(store);
  return copy(page);
}

function is_descendant(store: BrowserWorkspaceStore, candidate: string, ancestor: string): boolean {
  const seen = new Set<string>();
  for (let at = find_page(store, candidate); at !== undefined && !seen.has(at.id);) {
    if (at.id === ancestor) return true;
    seen.add(at.id);
    at = at.parentId === null ? undefined : find_page(store, at.parentId);
  }
  return false;
}

export function update_page(
  store: BrowserWorkspaceStore,
  id: string,
  patch: UpdatePagePatch,
): Page {
  const page = find_page(store, id);
  if (page === undefined) throw page_not_found(id);
  const parentId = patch.parentId;
  // A page under its own descendant would leave the whole branch unreachable from the tree.
  if (
    parentId !== undefined &&
    parentId !== null &&
    parentId !== id &&
    is_descendant(store, parentId, id)
  ) {
    throw new Error(CYCLE_MESSAGE);
  }
  if (patch.title !== undefined) page.title = patch.title;
  if (patch.icon !== undefined) page.icon = patch.icon;
  if (patch.cover !== undefined) page.cover = patch.cover;
  if (patch.isFavorite !== undefined) page.isFavorite = patch.isFavorite;
  if (parentId !== undefined && parentId !== id) page.parentId = parentId;
  if (patch.sortOrder !== undefined) page.sortOrder = patch.sortOrder;
  page.updatedAt = now_iso();
  commit(store);
  return copy(page);
}

/** The page and every page below it, trashed or not. */
function subtree(store: BrowserWorkspaceStore, id: string): Set<string> {
  const ids = new Set([id]);
  const children = new Map<string, string[]>();
  for (const page of store.pages) {
    if (page.parentId === null) continue;
    children.set(page.parentId, [...(children.get(page.parentId) ?? []), page.id]);
  }
  const queue = [id];
  while (queue.length > 0) {
    for (const child of children.get(queue.pop() ?? "") ?? []) {
      if (!ids.has(child)) {
        ids.add(child);
        queue.push(child);
      }
    }
  }
  return ids;
}

export function trash_page(store: BrowserWorkspaceStore, id: string): null {
  if (find_page(store, id) === undefined) return null;
  const ids = subtree(store, id);
  const now = now_iso();
  for (const page of store.pages) {
    if (ids.has(page.id)) {
      page.isTrashed = true;
      page.updatedAt = now;
    }
  }
  commit(store);
  return null;
}

export function restore_page(store: BrowserWorkspaceStore, id: string): null {
  const page = find_page(store, id);
  if (page === undefined) throw page_not_found(id);
  const parent = page.parentId === null ? undefined : find_page(store, page.parentId);
  if (parent === undefined || parent.isTrashed) page.parentId = null;
  const now = now_iso();
  const queue = [page];
  const seen = new Set<string>();
  while (queue.length > 0) {
    const at = queue.pop() as Page;
    if (seen.has(at.id)) continue;
    seen.add(at.id);
    at.isTrashed = false;
    at.updatedAt = now;
    queue.push(...store.pages.filter((child) => child.parentId === at.id && child.isTrashed));
  }
  commit(store);
  return null;
}

/** Removes the pages with everything that belongs to them. */
export function remove_pages(store: BrowserWorkspaceStore, ids: ReadonlySet<string>): void {
  store.pages = store.pages.filter((page) => !ids.has(page.id));
  store.blocks = store.blocks.filter((block) => !ids.has(block.pageId));
  drop_page_tags(store, ids);
  store.pageLinks = store.pageLinks.filter(
    (link) => !ids.has(link.sourcePageId) && !ids.has(link.targetPageId),
  );
  store.dbColumns = store.dbColumns.filter((column) => !ids.has(column.pageId));
  store.dbRows = store.dbRows.filter((row) => !ids.has(row.pageId));
  for (const id of ids) delete store.dbMeta[id];
  for (const row of store.dbRows) {
    if (row.linkedPageId !== null && ids.has(row.linkedPageId)) row.linkedPageId = null;
  }
}

export function delete_page_permanently(store: BrowserWorkspaceStore, id: string): null {
  remove_pages(store, subtree(store, id));
  commit(store);
  return null;
}

export function empty_trash(store: BrowserWorkspaceStore): null {
  remove_pages(store, new Set(store.pages.filter((page) => page.isTrashed).map((page) => page.id)));
  commit(store);
  return null;
}

export function duplicate_page(store: BrowserWorkspaceStore, id: string): Page {
  const source = find_page(store, id);
  if (source === undefined) throw page_not_found(id);
  const now = now_iso();
  const page: Page = {
    ...copy(source),
    id: new_id("page"),
    title: `${source.title} (副本)`,
    isFavorite: false,
    isTrashed: false,
    sortOrder: next_sibling_order(store, source.parentId),
    createdAt: now,
    updatedAt: now,
  };
  store.pages.push(page);
  if (source.pageType === "database") duplicate_database(store, source.id, page.id);
  else {
    for (const block of page_blocks(store, source.id)) {
      store.blocks.push({
        ...copy(block),
        id: new_id("blk"),
        pageId: page.id,
        createdAt: now,
        updatedAt: now,
      });
    }
    reindex_page(store, page.id);
  }
  commit(store);
  return copy(page);
}

function duplicate_database(store: BrowserWorkspaceStore, from: string, to: string): void {
  const renamed = new Map<string, string>();
  const columns = store.dbColumns
    .filter((column) => column.pageId === from)
    .sort((a, b) => a.sortOrder - b.sortOrder);
  for (const column of columns) {
    const id = new_id("col");
    renamed.set(column.id, id);
    store.dbColumns.push({ ...copy(column), id, pageId: to });
  }
  const meta = store.dbMeta[from];
  if (meta !== undefined) {
    const group =
      meta.groupByColId === null ? null : (renamed.get(meta.groupByColId) ?? meta.groupByColId);
    store.dbMeta[to] = { activeView: meta.activeView, groupByColId: group };
  }
  const now = now_iso();
  const rows = store.dbRows
    .filter((row) => row.pageId === from)
    .sort((a, b) => a.sortOrder - b.sortOrder);
  for (const row of rows) {
    const cells: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(row.cells))
      cells[renamed.get(key) ?? key] = copy(value);
    store.dbRows.push({
      ...row,
      id: new_id("row"),
      pageId: to,
      cells,
      linkedPageId: null,
      createdAt: now,
      updatedAt: now,
    });
  }
}
