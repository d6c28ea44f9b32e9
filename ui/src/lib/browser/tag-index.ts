// Tags of the browser store, kept per page as its blocks are re-read (where its links are), so a
// listing reads only the tagged pages instead of every block's text.
import { tags_of_blocks } from "../block-tags";
import type { Block, PageTag } from "../types";
import { stored_block_text } from "./block-records";
import type { BrowserWorkspaceStore } from "./store-document";

/** Per tagged page, its tags by lower-cased key with the spelling first written. */
type TagIndex = Map<string, Map<string, string>>;

// Built on the first listing; until then there is nothing to keep up to date.
const indexes = new WeakMap<BrowserWorkspaceStore, TagIndex>();

function store_index(store: BrowserWorkspaceStore): TagIndex {
  const known = indexes.get(store);
  if (known !== undefined) return known;
  const by_page = new Map<string, Block[]>();
  for (const block of store.blocks) {
    const list = by_page.get(block.pageId);
    if (list === undefined) by_page.set(block.pageId, [block]);
    else list.push(block);
  }
  const index: TagIndex = new Map();
  for (const [pageId, blocks] of by_page) {
    const tags = tags_of_blocks(blocks, stored_block_text);
    if (tags.size > 0) index.set(pageId, tags);
  }
  indexes.set(store, index);
  return index;
}

/** Reads the tags of one page again from its blocks (in the store's order). */
export function index_page_tags(
  store: BrowserWorkspaceStore,
  pageId: string,
  blocks: readonly Block[],
): void {
  const index = indexes.get(store);
  if (index === undefined) return;
  index.delete(pageId);
  const tags = tags_of_blocks(blocks, stored_block_text);
  if (tags.size > 0) index.set(pageId, tags);
}

export function drop_page_tags(store: BrowserWorkspaceStore, pageIds: Iterable<string>): void {
  const index = indexes.get(store);
  if (index === undefined) return;
  for (const id of pageIds) index.delete(id);
}

/** Every tag on a page outside the trash with its pages, most pages first. */
export function list_page_tags(store: BrowserWorkspaceStore): PageTag[] {
  const index = store_index(store);
  const live = new Set(store.pages.filter((page) => !page.isTrashed).map((page) => page.id));
  const groups = new Map<string, PageTag>();
  for (const [pageId, tags] of index) {
    if (!live.has(pageId)) continue;
    for (const [key, tag] of tags) {
      const group = groups.get(key);
      if (group === undefined) groups.set(key, { tag, pageIds: [pageId] });
      else group.pageIds.push(pageId);
    }
  }
  return [...groups.values()].sort(
    (a, b) => b.pageIds.length - a.pageIds.length || (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0),
  );
}
