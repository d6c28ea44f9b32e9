// Blocks re-read from the Markdown source get new ids; these rules hand the ids of the blocks
// the user did not touch back to them, wherever their lines moved, so links, references,
// reminders and history keep pointing at them.
// The text does not carry every prop (a due time, a colour, word wrap): a block whose text did
// not change stays the old block, and a changed one keeps the props its text cannot express.
import type { Block, BlockProps, Page } from "../../lib/types";
import { blocks_from_markdown_text, page_markdown_from_blocks } from "../markdown";
import { unchanged_ends } from "../../lib/unchanged-ends";

/** JSON with object keys sorted, so props read back in another key order still compare equal. */
function stable_json(value: unknown): string {
  return JSON.stringify(value, (_key, item: unknown) => {
    if (typeof item !== "object" || item === null || Array.isArray(item)) return item;
    const record = item as Record<string, unknown>;
    return Object.fromEntries(
      Object.keys(record)
        .sort()
        .map((key) => [key, record[key]]),
    );
  });
}

export function same_block_value(a: Block, b: Block): boolean {
  return (
    a.blockType === b.blockType &&
    a.content === b.content &&
    stable_json(a.props) === stable_json(b.props)
  );
}

/** What the source text makes of a stored block (written and read back); null when unknown. */
export type ReadBack = (block: Block) => Block | null;

const as_stored: ReadBack = (block) => block;

/**
 * The props of `next`, with each prop of `old` that its text cannot express (`read` of the old
 * block loses or changes it) kept from `old`.
 */
function kept_props(old: Block, read: Block | null, next: Block): BlockProps {
  if (read === null) return next.props;
  const props: BlockProps = { ...next.props };
  for (const [key, value] of Object.entries(old.props)) {
    if (stable_json(read.props[key]) !== stable_json(value)) props[key] = value;
  }
  return props;
}

function push_to<K>(lists: Map<K, number[]>, key: K, value: number): void {
  const list = lists.get(key);
  if (list === undefined) lists.set(key, [value]);
  else list.push(value);
}

function value_key(block: Block): string {
  return `${block.blockType}\u0000${block.content}\u0000${stable_json(block.props)}`;
}

/**
 * The new list with identities taken over from the old one: blocks the text did not change at
 * the front and at the back stay the old objects. In between, a line whose text is unchanged is
 * its old block wherever it moved (each old block taken once, the first unused one when lines
 * repeat); a line left over is paired with an old block left over between the same unchanged
 * lines, of its type, and becomes the new block under the old id and creation time, with the old
 * props its text cannot express.
 */
export function reconcile_block_ids(
  old: readonly Block[],
  next: readonly Block[],
  read_back: ReadBack = as_stored,
): Block[] {
  if (old.length === 0 || next.length === 0) return [...next];
  const unchanged = (before: Block | undefined, after: Block | undefined) => {
    if (before === undefined || after === undefined) return false;
    if (same_block_value(before, after)) return true;
    const read = read_back(before);
    return read !== null && same_block_value(read, after);
  };
  const equalAt = (oldIndex: number, nextIndex: number) =>
    unchanged(old[oldIndex], next[nextIndex]);
  const { head: front, tail: back } = unchanged_ends(old.length, next.length, equalAt);
  const oldEnd = old.length - back;
  const nextEnd = next.length - back;

  // Unchanged lines by their text: the old blocks of the middle by what they are and by what the
  // text makes of them.
  const byValue = new Map<string, number[]>();
  for (let at = front; at < oldEnd; at += 1) {
    const block = old[at] as Block;
    const keys = new Set([value_key(block)]);
    const read = read_back(block);
    if (read !== null) keys.add(value_key(read));
    for (const key of keys) push_to(byValue, key, at);
  }
  const taken = new Set<number>();
  const read = new Map<string, number>();
  const oldOf = new Map<number, number>();
  for (let at = front; at < nextEnd; at += 1) {
    // Each list is read from where the last line of its text stopped: many equal lines stay linear.
    const key = value_key(next[at] as Block);
    const list = byValue.get(key) ?? [];
    let from = read.get(key) ?? 0;
    while (from < list.length && taken.has(list[from] as number)) from += 1;
    read.set(key, from + 1);
    const found = list[from];
    if (found === undefined) continue;
    taken.add(found);
    oldOf.set(at, found);
  }

  // Then by place: the lines left over after each unchanged line (or the middle's start), and
  // the old blocks left over after the same one.
  const leftOld = new Map<number, number[]>();
  let anchor = -1;
  for (let at = front; at < oldEnd; at += 1) {
    if (taken.has(at)) anchor = at;
    else push_to(leftOld, anchor, at);
  }
  anchor = -1;
  for (let at = front; at < nextEnd; at += 1) {
    const matched = oldOf.get(at);
    if (matched !== undefined) {
      anchor = matched;
      continue;
    }
    const candidates = leftOld.get(anchor) ?? [];
    const type = next[at]?.blockType;
    const pick = candidates.findIndex((index) => old[index]?.blockType === type);
    if (pick < 0) continue;
    oldOf.set(at, candidates[pick] as number);
    candidates.splice(pick, 1);
  }

  return next.map((block, index) => {
    if (index < front) return old[index] ?? block;
    if (index >= nextEnd) return old[old.length - (next.length - index)] ?? block;
    const matched = oldOf.get(index);
    const before = matched === undefined ? undefined : old[matched];
    if (before === undefined) return block;
    if (unchanged(before, block)) return before;
    const props = kept_props(before, read_back(before), block);
    return { ...block, id: before.id, createdAt: before.createdAt, props };
  });
}

/**
 * `reconcile_block_ids` against the blocks as they were when the source view opened, so a line
 * whose kind changes for a keystroke and back (a letter typed before "- [ ]" and removed) is its
 * first block again, id and props; a block the opened list cannot place keeps the id it had in
 * the current list (a line whose new kind stays keeps one id while it is typed on).
 */
export function reconcile_source_blocks(
  opened: readonly Block[],
  current: readonly Block[],
  next: readonly Block[],
  read_back: ReadBack = as_stored,
): Block[] {
  const first = reconcile_block_ids(opened, next, read_back);
  const openedIds = new Set(opened.map((block) => block.id));
  const placed = new Set(first.filter((block) => openedIds.has(block.id)).map((block) => block.id));
  if (placed.size === first.length || opened === current) return first;
  const second = reconcile_block_ids(current, next, read_back);
  return first.map((block, index) => {
    const other = second[index];
    if (placed.has(block.id) || other === undefined || placed.has(other.id)) return block;
    return other;
  });
}

/**
 * Each block as the source text reads it back, remembered per block object (blocks the source
 * did not change stay the same objects from one keystroke to the next).
 */
export function source_read_back(pageId: string, pages: readonly Page[]): ReadBack {
  const read = new WeakMap<Block, Block | null>();
  return (block) => {
    let known = read.get(block);
    if (known === undefined) {
      const text = page_markdown_from_blocks([block], pages);
      const blocks = blocks_from_markdown_text(pageId, text, pages);
      known = blocks.length === 1 ? (blocks[0] ?? null) : null;
      read.set(block, known);
    }
    return known;
  };
}
