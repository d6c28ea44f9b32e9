// The edit operations of the page editor as pure functions: each takes the current block list and
// answers the next one with where the caret should go.
import { renumber } from "../../lib/page-base";
import type { Block, BlockProps } from "../../lib/types";
import { normalize_empty_html } from "./block-text";
import { changed_block, is_rich_type, new_block, new_block_id, now_iso } from "./block-types";
import { turn_block_into } from "./turn-into";
import type { CaretPlacement } from "../row-contract";

export interface CaretTarget {
  id: string;
  placement: CaretPlacement;
}

export interface ListEdit {
  blocks: Block[];
  caret: CaretTarget | null;
}

const CONTINUED_TYPES = new Set(["bullet", "numbered", "todo"]);

function unchanged(blocks: readonly Block[]): ListEdit {
  return { blocks: [...blocks], caret: null };
}

/** The position of the block with `id`, or -1 (also for no id). */
export function index_of(blocks: readonly Block[], id: string | null | undefined): number {
  return id === null || id === undefined ? -1 : blocks.findIndex((block) => block.id === id);
}

function with_block(blocks: readonly Block[], index: number, block: Block): Block[] {
  return blocks.map((current, at) => (at === index ? block : current));
}

function inserted(blocks: readonly Block[], index: number, ...added: Block[]): Block[] {
  return [...blocks.slice(0, index), ...added, ...blocks.slice(index)];
}

export { renumber };

/** What an emitted list must be: never empty, numbered by position. */
export function committed_list(blocks: readonly Block[], pageId: string): Block[] {
  return renumber(blocks.length === 0 ? [new_block(pageId, "paragraph")] : blocks);
}

/** Applies `change` to the block with `id`; an unknown id changes nothing. */
export function update_block(
  blocks: readonly Block[],
  id: string,
  change: (block: Block) => Block,
): Block[] {
  const index = index_of(blocks, id);
  const block = blocks[index];
  return block === undefined ? [...blocks] : with_block(blocks, index, change(block));
}

/** "default" removes the colour, except on a callout, which colours its own box. */
export function color_props(block: Block, color: string): BlockProps {
  const props = { ...block.props };
  if (color === "default" && block.blockType !== "callout") delete props.color;
  else props.color = color;
  return props;
}

export function split_block(
  blocks: readonly Block[],
  id: string,
  before: string,
  after: string,
): ListEdit {
  const index = index_of(blocks, id);
  const block = blocks[index];
  if (block === undefined) return unchanged(blocks);
  const type = CONTINUED_TYPES.has(block.blockType) ? block.blockType : "paragraph";
  const added = new_block(block.pageId, type, normalize_empty_html(after));
  const kept = changed_block(block, { content: normalize_empty_html(before) });
  return {
    blocks: inserted(with_block(blocks, index, kept), index + 1, added),
    caret: { id: added.id, placement: "start" },
  };
}

export function merge_backwards(blocks: readonly Block[], id: string, html: string): ListEdit {
  const index = index_of(blocks, id);
  const block = blocks[index];
  if (block === undefined) return unchanged(blocks);
  if (block.blockType !== "paragraph") {
    const paragraph = turn_block_into(block, "paragraph", html);
    return { blocks: with_block(blocks, index, paragraph), caret: { id, placement: "start" } };
  }
  const previous = blocks[index - 1];
  if (previous === undefined) return unchanged(blocks);
  if (is_rich_type(previous.blockType)) {
    const joined = changed_block(previous, {
      content: normalize_empty_html(previous.content + html),
    });
    const rest = blocks.filter((current) => current.id !== id);
    return {
      blocks: with_block(rest, index - 1, joined),
      caret: { id: previous.id, placement: { offset: previous.plainText.length } },
    };
  }
  const caret: CaretTarget = { id: previous.id, placement: "end" };
  if (normalize_empty_html(html) !== "") return { blocks: [...blocks], caret };
  return { blocks: blocks.filter((current) => current.id !== id), caret };
}

export function delete_block(blocks: readonly Block[], id: string): ListEdit {
  const index = index_of(blocks, id);
  if (index < 0) return unchanged(blocks);
  const first = blocks[0];
  if (blocks.length === 1 && first !== undefined) {
    const empty = new_block(first.pageId, "paragraph");
    return { blocks: [empty], caret: { id: empty.id, placement: "start" } };
  }
  const rest = blocks.filter((block) => block.id !== id);
  const previous = blocks[index - 1];
  const next = rest[index];
  const caret: CaretTarget | null =
    previous !== undefined
      ? { id: previous.id, placement: "end" }
      : next !== undefined
        ? { id: next.id, placement: "start" }
        : null;
  return { blocks: rest, caret };
}

/** A new empty paragraph after the block, taking the caret. */
export function insert_below(blocks: readonly Block[], id: string): ListEdit {
  const index = index_of(blocks, id);
  const block = blocks[index];
  if (block === undefined) return unchanged(blocks);
  const added = new_block(block.pageId, "paragraph");
  return {
    blocks: inserted(blocks, index + 1, added),
    caret: { id: added.id, placement: "start" },
  };
}

/** The caret leaves the block downwards; a paragraph is appended only after the last block. */
export function exit_below(blocks: readonly Block[], id: string): ListEdit {
  const index = index_of(blocks, id);
  const next = blocks[index + 1];
  if (index < 0) return unchanged(blocks);
  if (next !== undefined)
    return { blocks: [...blocks], caret: { id: next.id, placement: "start" } };
  return insert_below(blocks, id);
}

export function adjacent_caret(
  blocks: readonly Block[],
  id: string,
  direction: "up" | "down",
): CaretTarget | null {
  const index = index_of(blocks, id);
  if (index < 0) return null;
  const target = blocks[direction === "up" ? index - 1 : index + 1];
  if (target === undefined) return null;
  return { id: target.id, placement: direction === "up" ? "end" : "start" };
}

export function duplicate_block(blocks: readonly Block[], id: string): ListEdit {
  const index = index_of(blocks, id);
  const block = blocks[index];
  if (block === undefined) return unchanged(blocks);
  const now = now_iso();
  // Table headers, rows and alignments are nested lists: the copy must not share them.
  const copy: Block = {
    ...block,
    id: new_block_id(),
    props: structuredClone(block.props),
    createdAt: now,
    updatedAt: now,
  };
  return { blocks: inserted(blocks, index + 1, copy), caret: { id: copy.id, placement: "end" } };
}

export function move_block(blocks: readonly Block[], id: string, step: -1 | 1): ListEdit {
  const index = index_of(blocks, id);
  const block = blocks[index];
  const neighbour = blocks[index + step];
  if (block === undefined || neighbour === undefined) return unchanged(blocks);
  const moved = with_block(with_block(blocks, index, neighbour), index + step, block);
  return { blocks: moved, caret: { id, placement: "end" } };
}

/** A click below the last block: reuse a trailing empty paragraph, else append one. */
export function bottom_pad_edit(blocks: readonly Block[], pageId: string): ListEdit {
  const last = blocks[blocks.length - 1];
  if (last !== undefined && last.blockType === "paragraph" && last.content === "") {
    return { blocks: [...blocks], caret: { id: last.id, placement: "end" } };
  }
  const added = new_block(pageId, "paragraph");
  return { blocks: [...blocks, added], caret: { id: added.id, placement: "start" } };
}

/** Moves the dragged block before the target, or after it when `after` is set. */
export function drop_block(
  blocks: readonly Block[],
  draggedId: string,
  targetId: string,
  after: boolean,
): Block[] | null {
  const dragged = blocks.find((block) => block.id === draggedId);
  if (dragged === undefined || draggedId === targetId) return null;
  const rest = blocks.filter((block) => block.id !== draggedId);
  const target = index_of(rest, targetId);
  if (target < 0) return null;
  return inserted(rest, after ? target + 1 : target, dragged);
}

/**
 * Puts new blocks in place of an empty target (`replace`) or after it (at the end when the target
 * is gone). When the last new block ends the list, `trailing` decides whether an empty paragraph
 * follows it to take the caret.
 */
export function place_blocks(
  blocks: readonly Block[],
  targetId: string,
  added: readonly Block[],
  replace: boolean,
  pageId: string,
): { blocks: Block[]; trailing: Block | null } {
  const index = index_of(blocks, targetId);
  let next: Block[];
  if (index < 0) next = [...blocks, ...added];
  else if (replace) next = [...blocks.slice(0, index), ...added, ...blocks.slice(index + 1)];
  else next = inserted(blocks, index + 1, ...added);
  const lastAdded = added[added.length - 1];
  if (lastAdded === undefined || next[next.length - 1] !== lastAdded) {
    return { blocks: next, trailing: null };
  }
  const trailing = new_block(pageId, "paragraph");
  return { blocks: [...next, trailing], trailing };
}

/** Turns the block into `type`; a divider at the end of the page gets a paragraph after it. */
export function turn_into_edit(
  blocks: readonly Block[],
  id: string,
  type: string,
  content?: string,
  props?: BlockProps,
): ListEdit {
  const index = index_of(blocks, id);
  const block = blocks[index];
  if (block === undefined) return unchanged(blocks);
  const converted = turn_block_into(block, type, content, props);
  let next = with_block(blocks, index, converted);
  if (type === "divider") {
    let after = next[index + 1];
    if (after === undefined) {
      after = new_block(block.pageId, "paragraph");
      next = [...next, after];
    }
    return { blocks: next, caret: { id: after.id, placement: "start" } };
  }
  const placement = converted.content === "" ? "start" : "end";
  return { blocks: next, caret: { id, placement } };
}

/** The running number of each numbered block; any other block restarts the count. */
export function list_numbers(blocks: readonly Block[]): number[] {
  let run = 0;
  return blocks.map((block) => {
    run = block.blockType === "numbered" ? run + 1 : 0;
    return run;
  });
}
