// Two tabs of the browser runtime share one stored workspace. A tab writes the pages it changed
// into the workspace as stored now, page by page, so a save never carries another tab's stale
// copy of a page over that tab's edit; a page both tabs changed goes to the last writer.
import type { Block, DbColumn, DbRow, Page } from "../types";
import type { BrowserWorkspaceStore, DbMeta, PageLink } from "./store-document";

/** Everything the workspace keeps of one page. */
interface PageSlice {
  page: Page | null;
  blocks: Block[];
  links: PageLink[];
  meta: DbMeta | null;
  columns: DbColumn[];
  rows: DbRow[];
}

function empty_slice(): PageSlice {
  return { page: null, blocks: [], links: [], meta: null, columns: [], rows: [] };
}
const EMPTY = JSON.stringify(empty_slice());

function slices(store: BrowserWorkspaceStore): Map<string, PageSlice> {
  const all = new Map<string, PageSlice>();
  const slice = (id: string): PageSlice => {
    let found = all.get(id);
    if (found === undefined) {
      found = empty_slice();
      all.set(id, found);
    }
    return found;
  };
  for (const page of store.pages) slice(page.id).page = page;
  for (const block of store.blocks) slice(block.pageId).blocks.push(block);
  for (const link of store.pageLinks) slice(link.sourcePageId).links.push(link);
  for (const [id, meta] of Object.entries(store.dbMeta)) slice(id).meta = meta;
  for (const column of store.dbColumns) slice(column.pageId).columns.push(column);
  for (const row of store.dbRows) slice(row.pageId).rows.push(row);
  return all;
}

function texts_of(all: Map<string, PageSlice>): Map<string, string> {
  return new Map([...all].map(([id, slice]) => [id, JSON.stringify(slice)]));
}

/** The fingerprint of each page's state in the workspace, to recognise a version of it. */
export function page_versions(store: BrowserWorkspaceStore): Map<string, string> {
  const versions = new Map<string, string>();
  for (const [id, text] of texts_of(slices(store))) versions.set(id, fingerprint(text));
  return versions;
}

/** A short fingerprint of a page's slice text (FNV-1a). */
function fingerprint(text: string): string {
  let hash = 0x811c9dc5;
  for (let index = 0; index < text.length; index += 1) {
    hash ^= text.charCodeAt(index);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return `${text.length.toString(36)}-${hash.toString(36)}`;
}

export interface ReplacedPage {
  id: string;
  title: string;
  /** The fingerprint of the version this save replaced. */
  version: string;
}

export interface TabMerge {
  merged: BrowserWorkspaceStore;
  /** Pages both tabs changed since `base`: this tab's version replaced the stored one. */
  replaced: ReplacedPage[];
  /** Pages whose state in `merged` is not this tab's own (another tab changed them). */
  taken: string[];
  /** Pages this tab changed since `base`, kept in its own state. */
  kept: string[];
}

/**
 * `theirs` (the workspace as stored now) with every page `ours` changed since `base` (the stored
 * workspace this tab last read or wrote) in this tab's state; settings merged the same way by key.
 */
export function merge_by_page(
  base: BrowserWorkspaceStore,
  ours: BrowserWorkspaceStore,
  theirs: BrowserWorkspaceStore,
): TabMerge {
  const base_texts = texts_of(slices(base));
  const our_slices = slices(ours);
  const their_slices = slices(theirs);
  const text_of = (texts: Map<string, string>, id: string) => texts.get(id) ?? EMPTY;
  const our_texts = texts_of(our_slices);
  const their_texts = texts_of(their_slices);
  const ids = new Set([...base_texts.keys(), ...our_texts.keys(), ...their_texts.keys()]);
  const changed = new Set<string>();
  const replaced: ReplacedPage[] = [];
  const taken: string[] = [];
  for (const id of ids) {
    const before = text_of(base_texts, id);
    const mine = text_of(our_texts, id);
    const stored = text_of(their_texts, id);
    if (mine !== before) {
      changed.add(id);
      if (stored !== before && stored !== mine) {
        const page = their_slices.get(id)?.page ?? our_slices.get(id)?.page;
        replaced.push({ id, title: page?.title ?? "", version: fingerprint(stored) });
      }
    } else if (stored !== mine) {
      taken.push(id);
    }
  }
  const pick = (id: string): PageSlice =>
    (changed.has(id) ? our_slices.get(id) : their_slices.get(id)) ?? empty_slice();
  const merged: BrowserWorkspaceStore = {
    pages: [],
    blocks: [],
    pageLinks: [],
    dbMeta: {},
    dbColumns: [],
    dbRows: [],
    settings: merge_settings(base.settings, ours.settings, theirs.settings),
  };
  // The stored order first, then pages only this tab has.
  const order = [
    ...their_slices.keys(),
    ...[...our_slices.keys()].filter((id) => !their_slices.has(id)),
  ];
  for (const id of order) {
    const slice = pick(id);
    if (slice.page !== null) merged.pages.push(slice.page);
    merged.blocks.push(...slice.blocks);
    merged.pageLinks.push(...slice.links);
    if (slice.meta !== null) merged.dbMeta[id] = slice.meta;
    merged.dbColumns.push(...slice.columns);
    merged.dbRows.push(...slice.rows);
  }
  return { merged, replaced, taken, kept: [...changed] };
}

function merge_settings(
  base: Record<string, string>,
  ours: Record<string, string>,
  theirs: Record<string, string>,
): Record<string, string> {
  const merged = { ...theirs };
  for (const key of new Set([...Object.keys(base), ...Object.keys(ours)])) {
    if (base[key] === ours[key]) continue;
    if (ours[key] === undefined) delete merged[key];
    else merged[key] = ours[key];
  }
  return merged;
}
