// Block, link, tag, to-do, search and settings commands on the browser store.
import type { Block, OpenTodo, SaveBlockItem, SearchHit, UpsertBlockInput } from "../types";
import { CODE_LIKE, block_text, stored_block_text } from "./block-records";
import { copy, new_id, now_iso } from "./local-store";
import {
  type BrowserWorkspaceStore,
  browser_store_saved,
  commit,
  find_page,
  live_pages,
  reindex_page,
} from "./workspace-store";

function plain_text_of(blockType: string, content: string, plainText: string | undefined): string {
  return CODE_LIKE.has(blockType) ? content : (plainText ?? "");
}

function touch_page(store: BrowserWorkspaceStore, pageId: string, now: string): void {
  const page = find_page(store, pageId);
  if (page !== undefined) page.updatedAt = now;
  reindex_page(store, pageId);
}

export function upsert_block(store: BrowserWorkspaceStore, input: UpsertBlockInput): Block {
  const now = now_iso();
  const content = input.content ?? "";
  const known = input.id ? store.blocks.find((block) => block.id === input.id) : undefined;
  let block: Block;
  if (known !== undefined) {
    known.blockType = input.blockType;
    known.content = content;
    known.plainText = plain_text_of(input.blockType, content, input.plainText);
    known.props = copy(input.props ?? {});
    if (input.sortOrder !== undefined) known.sortOrder = input.sortOrder;
    known.updatedAt = now;
    block = known;
  } else {
    block = {
      id: input.id || new_id("blk"),
      pageId: input.pageId,
      blockType: input.blockType,
      content,
      plainText: plain_text_of(input.blockType, content, input.plainText),
      props: copy(input.props ?? {}),
      sortOrder: input.sortOrder ?? 0,
      createdAt: now,
      updatedAt: now,
    };
    store.blocks.push(block);
  }
  touch_page(store, block.pageId, now);
  commit(store);
  return copy(block);
}

export function save_page_blocks(
  store: BrowserWorkspaceStore,
  pageId: string,
  items: readonly SaveBlockItem[],
): Block[] {
  const now = now_iso();
  const created = new Map<string, string>();
  const kept: Block[] = [];
  for (const block of store.blocks) {
    if (block.pageId === pageId) created.set(block.id, block.createdAt);
    else kept.push(block);
  }
  const blocks = items.map((item, index): Block => {
    const id = item.id || new_id("blk");
    return {
      id,
      pageId,
      blockType: item.blockType,
      content: item.content,
      plainText: plain_text_of(item.blockType, item.content, item.plainText),
      props: copy(item.props ?? {}),
      sortOrder: typeof item.sortOrder === "number" ? item.sortOrder : index,
      createdAt: created.get(id) ?? now,
      updatedAt: now,
    };
  });
  store.blocks = kept.concat(blocks);
  touch_page(store, pageId, now);
  commit(store);
  return copy(blocks);
}

export function list_page_links(
  store: BrowserWorkspaceStore,
): { source: string; target: string }[] {
  const live = new Set(live_pages(store).map((page) => page.id));
  const seen = new Set<string>();
  const links = [];
  for (const link of store.pageLinks) {
    const key = `${link.sourcePageId}\n${link.targetPageId}`;
    if (link.sourcePageId === link.targetPageId || seen.has(key)) continue;
    if (!live.has(link.sourcePageId) || !live.has(link.targetPageId)) continue;
    seen.add(key);
    links.push({ source: link.sourcePageId, target: link.targetPageId });
  }
  return links;
}

export function list_open_todos(store: BrowserWorkspaceStore): OpenTodo[] {
  const pages = new Map(live_pages(store).map((page) => [page.id, page]));
  const todos: OpenTodo[] = [];
  for (const block of store.blocks) {
    const page = pages.get(block.pageId);
    if (page === undefined || block.blockType !== "todo" || block.props.checked) continue;
    const text = stored_block_text(block).trim();
    const due = typeof block.props.dueAt === "string" ? block.props.dueAt.trim() : "";
    if (text === "" && due === "") continue;
    todos.push({
      blockId: block.id,
      pageId: page.id,
      pageTitle: page.title,
      pageIcon: page.icon,
      text,
      dueAt: due === "" ? null : due,
    });
  }
  return todos;
}

const SEARCH_LIMIT = 30;

export function search_workspace(store: BrowserWorkspaceStore, query: string): SearchHit[] {
  const pages = new Map(live_pages(store).map((page) => [page.id, page]));
  const wanted = query.trim().toLowerCase();
  const hit = (
    pageId: string,
    blockId: string | null,
    snippet: string,
    updatedAt: string,
  ): SearchHit => {
    const page = pages.get(pageId);
    return {
      pageId,
      pageTitle: page?.title ?? "",
      pageIcon: page?.icon ?? "",
      pageType: page?.pageType ?? "doc",
      blockId,
      snippet,
      updatedAt,
    };
  };
  if (wanted === "") {
    return [...pages.values()]
      .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0))
      .slice(0, 15)
      .map((page) =>
        hit(
          page.id,
          null,
          page.pageType === "database" ? "多维数据库页面" : "最近访问的文档页面",
          page.updatedAt,
        ),
      );
  }
  const terms = wanted.split(/\s+/u);
  const matches = (text: string) => {
    const lower = text.toLowerCase();
    return terms.every((term) => lower.includes(term));
  };
  const hits: SearchHit[] = [];
  for (const page of pages.values()) {
    if (matches(page.title)) hits.push(hit(page.id, null, page.title, page.updatedAt));
    if (hits.length >= SEARCH_LIMIT) return hits;
  }
  for (const block of store.blocks) {
    if (!pages.has(block.pageId)) continue;
    const text = block_text(block);
    if (matches(text)) hits.push(hit(block.pageId, block.id, text.slice(0, 120), block.updatedAt));
    if (hits.length >= SEARCH_LIMIT) return hits;
  }
  for (const row of store.dbRows) {
    if (!pages.has(row.pageId)) continue;
    const text = Object.values(row.cells)
      .filter((value) => typeof value === "string" || typeof value === "number")
      .join(" ");
    if (matches(text)) hits.push(hit(row.pageId, null, text.slice(0, 120), row.updatedAt));
    if (hits.length >= SEARCH_LIMIT) return hits;
  }
  return hits;
}

export function get_settings(store: BrowserWorkspaceStore): Record<string, string> {
  return { ...store.settings };
}

export function set_setting(store: BrowserWorkspaceStore, key: string, value: string): null {
  // The window sets the same values again at every start; rewriting megabytes for that costs a
  // noticeable part of the first load.
  if (store.settings[key] === value && browser_store_saved()) return null;
  store.settings[key] = value;
  commit(store);
  return null;
}
