// A long page is read in parts: the first screenful of blocks, shown and editable at once, then
// the rest in runs, so that no single answer takes the browser long to decode and parse (a
// 10,000-block page is megabytes of JSON). Each later part is shown as it arrives; nothing of the
// page is saved until every part is in.
import { get_page_blocks, get_page_detail } from "./commands/pages";
import type { Block, PageDetail } from "./types";

/** The blocks read with the page: more than a screenful. */
export const FIRST_BLOCKS = 200;
/** The blocks of each later part: an answer the browser takes in within a few milliseconds. */
export const PART_BLOCKS = 1000;

/**
 * Reads the later parts of the page whose first part is `start`, of `blockCount` blocks, one
 * after another, handing each to `take` in order. Answers null once every part was taken; when
 * the page changed between the parts (another window's save), the page read again whole.
 */
export async function read_rest(
  start: PageDetail,
  blockCount: number,
  take: (blocks: Block[]) => void,
): Promise<PageDetail | null> {
  const id = start.page.id;
  let read = start.blocks.length;
  while (read < blockCount) {
    const part = await get_page_blocks(id, read, PART_BLOCKS);
    const same =
      part.page.updatedAt === start.page.updatedAt &&
      part.blockCount === blockCount &&
      part.blocks.length > 0;
    if (!same) return get_page_detail(id);
    read += part.blocks.length;
    take(part.blocks);
  }
  return null;
}
