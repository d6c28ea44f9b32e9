// A long page is read in parts: the first screenful of blocks, shown and editable at once, then
// the rest in runs, so that no single answer takes the browser long to decode and parse (a
// 10,000-block page is megabytes of JSON). The parts are put together into the whole page before
// anything of it is saved.
import { get_page_blocks, get_page_detail } from "./commands/pages";
import type { Block, PageDetail } from "./types";

/** The blocks read with the page: more than a screenful. */
export const FIRST_BLOCKS = 200;
/** The blocks of each later part: an answer the browser takes in within a few milliseconds. */
export const PART_BLOCKS = 1000;

/**
 * The whole page whose first part is `start`, of `blockCount` blocks: the later parts read one
 * after another and added to it. When the page changed between the parts (another window's
 * save), it is read again whole.
 */
export async function read_rest(start: PageDetail, blockCount: number): Promise<PageDetail> {
  const id = start.page.id;
  const blocks: Block[] = [...start.blocks];
  while (blocks.length < blockCount) {
    const part = await get_page_blocks(id, blocks.length, PART_BLOCKS);
    const same =
      part.page.updatedAt === start.page.updatedAt &&
      part.blockCount === blockCount &&
      part.blocks.length > 0;
    if (!same) return get_page_detail(id);
    for (const block of part.blocks) blocks.push(block);
  }
  return { ...start, blocks };
}
