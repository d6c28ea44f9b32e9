// Blocks re-read from the Markdown source get new ids; these rules hand the ids of the blocks
// the user did not touch back to them, so links, references and history keep pointing at them.
import type { Block } from "../../lib/types";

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

/**
 * The new list with identities taken over from the old one: equal blocks at the front and at the
 * back stay the old objects; in between, a position holding the same type in both keeps the old
 * block when equal, else is the new block under the old id and creation time.
 */
export function reconcile_block_ids(old: readonly Block[], next: readonly Block[]): Block[] {
  if (old.length === 0 || next.length === 0) return [...next];
  const equalAt = (oldIndex: number, nextIndex: number) => {
    const before = old[oldIndex];
    const after = next[nextIndex];
    return before !== undefined && after !== undefined && same_block_value(before, after);
  };
  const shortest = Math.min(old.length, next.length);
  let front = 0;
  while (front < shortest && equalAt(front, front)) front += 1;
  let back = 0;
  while (back < shortest - front && equalAt(old.length - 1 - back, next.length - 1 - back)) {
    back += 1;
  }
  return next.map((block, index) => {
    if (index < front) return old[index] ?? block;
    if (index >= next.length - back) return old[old.length - (next.length - index)] ?? block;
    const before = index < old.length - back ? old[index] : undefined;
    if (before === undefined || before.blockType !== block.blockType) return block;
    if (same_block_value(before, block)) return before;
    return { ...block, id: before.id, createdAt: before.createdAt };
  });
}
