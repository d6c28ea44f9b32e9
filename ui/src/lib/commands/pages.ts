// Page, block and tag commands. They act on the workspace store: the back end in the desktop
// runtime, the browser store (lib/browser) elsewhere.
import { invoke_command, invoke_command_written } from "../bridge";
import { PAGE_ROWS, pages_from_rows, type PageRow } from "../page-rows";
import { save_request_bytes } from "./save-request";
import type {
  BasedSave,
  Block,
  CreatePageInput,
  OpenTodo,
  Page,
  PageBlocksPart,
  PageDetail,
  PageTag,
  SaveBase,
  SaveBlockItem,
  UpdatePagePatch,
  UpsertBlockInput,
} from "../types";

/** The live pages in tree order, read in rows: the start's largest read (lib/page-rows.ts). */
export const list_pages = () =>
  invoke_command<PageRow[]>("list_pages", PAGE_ROWS).then(pages_from_rows);
export const list_trashed_pages = () => invoke_command<Page[]>("list_trashed_pages");
export const get_page_detail = (id: string) =>
  invoke_command<PageDetail>("get_page_detail", { id });
/** The page with its first `limit` blocks only, and how many it has (lib/page-parts.ts). */
export async function get_page_start(
  id: string,
  limit: number,
): Promise<{ detail: PageDetail; blockCount: number }> {
  const { blockCount, ...detail } = await invoke_command<PageDetail & { blockCount: number }>(
    "get_page_detail",
    { id, limit },
  );
  return { detail, blockCount };
}
/** The page and `limit` of its blocks from position `from` on. */
export const get_page_blocks = (id: string, from: number, limit: number) =>
  invoke_command<PageBlocksPart>("get_page_detail", { id, from, limit });
export const create_page = (input: CreatePageInput) =>
  invoke_command<Page>("create_page", { input });
export const update_page = (id: string, patch: UpdatePagePatch) =>
  invoke_command<Page>("update_page", { id, patch });
export const trash_page = (id: string) => invoke_command<null>("trash_page", { id });
export const restore_page = (id: string) => invoke_command<null>("restore_page", { id });
export const delete_page_permanently = (id: string) =>
  invoke_command<null>("delete_page_permanently", { id });
export const empty_trash = () => invoke_command<unknown>("empty_trash");
export const duplicate_page = (id: string) => invoke_command<Page>("duplicate_page", { id });
/**
 * Answers the blocks the save wrote, as stored: a keystroke's save answers one block. Its request
 * is written from the bytes kept for each unchanged item. A save that names its base is answered
 * with a `BasedSave` where the store knows bases (the browser store answers the blocks alone), or
 * refused ("Conflict: …") when a block it changed was saved elsewhere since.
 */
export const save_page_blocks = (pageId: string, blocks: SaveBlockItem[], base?: SaveBase) =>
  invoke_command_written<Block[] | BasedSave>(
    "save_page_blocks",
    base === undefined ? { pageId, blocks } : { pageId, blocks, ...base },
    () => save_request_bytes(pageId, blocks, base),
  );
export const list_page_tags = () => invoke_command<PageTag[]>("list_page_tags");
export const page_versions_clear = (pageId: string) =>
  invoke_command<null>("page_versions_clear", { pageId });
/** Every link between two live pages. */
export const list_page_links = () =>
  invoke_command<{ source: string; target: string }[]>("list_page_links");
export const list_open_todos = () => invoke_command<OpenTodo[]>("list_open_todos");
export const upsert_block = (block: UpsertBlockInput) =>
  invoke_command<Block>("upsert_block", { block });
