// What a main window knows of a page as stored: its saves say which stored state they were made
// from (the back end merges or refuses a save made from a state another window's save replaced),
// and a save made elsewhere is taken in under the edits not yet saved here.
import type { Block, SaveBase } from "./types";

type BlockFields = Pick<Block, "id" | "blockType" | "content" | "props">;

export interface StoredState {
  updatedAt: string;
  blocks: ReadonlyMap<string, BlockFields>;
}

export function stored_state(updatedAt: string, blocks: readonly BlockFields[]): StoredState {
  let byId: Map<string, BlockFields> | null = null;
  return {
    updatedAt,
    // Made by the first save that compares with it, not in the task that shows a long page.
    get blocks() {
      byId ??= new Map(blocks.map((block) => [block.id, block]));
      return byId;
    },
  };
}

// The plain text is left out: the store makes its own from the rest.
function same_block(a: BlockFields, b: BlockFields): boolean {
  return (
    a === b ||
    (a.blockType === b.blockType &&
      a.content === b.content &&
      (a.props === b.props || JSON.stringify(a.props) === JSON.stringify(b.props)))
  );
}

function changed_since(base: StoredState["blocks"], blocks: readonly BlockFields[]): Set<string> {
  const changed = new Set<string>();
  const listed = new Set<string>();
  for (const block of blocks) {
    listed.add(block.id);
    const stored = base.get(block.id);
    if (stored === undefined || !same_block(stored, block)) changed.add(block.id);
  }
  for (const id of base.keys()) if (!listed.has(id)) changed.add(id);
  return changed;
}

/**
 * The blocks of both lists that `blocks` put in another place among the others: those outside
 * the longest run of them kept in the stored order.
 */
function moved_since(base: StoredState["blocks"], blocks: readonly BlockFields[]): Set<string> {
  const stored_at = new Map<string, number>();
  for (const id of base.keys()) stored_at.set(id, stored_at.size);
  const ids: string[] = [];
  const places: number[] = [];
  for (const block of blocks) {
    const place = stored_at.get(block.id);
    if (place === undefined) continue;
    ids.push(block.id);
    places.push(place);
  }
  if (places.every((place, index) => index === 0 || place > (places[index - 1] ?? -1))) {
    return new Set();
  }
  // The longest increasing run of places, in n log n: `ends[k]` is the index ending the best run
  // of length k + 1 found so far, `before` links each index to the one before it in its run.
  const ends: number[] = [];
  const before: number[] = [];
  places.forEach((place, index) => {
    let low = 0;
    let high = ends.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if ((places[ends[middle] ?? 0] ?? 0) < place) low = middle + 1;
      else high = middle;
    }
    before[index] = low > 0 ? (ends[low - 1] ?? -1) : -1;
    ends[low] = index;
  });
  const kept = new Set<number>();
  for (let at = ends[ends.length - 1] ?? -1; at >= 0; at = before[at] ?? -1) kept.add(at);
  return new Set(ids.filter((_id, index) => !kept.has(index)));
}

/**
 * The base of a save of `blocks`: the blocks added, changed or removed since `state`, the added
 * ones again, and the ones moved among the others (a move alone is no change of a block).
 */
export function save_base(state: StoredState, blocks: readonly BlockFields[]): SaveBase {
  const changed = changed_since(state.blocks, blocks);
  return {
    baseUpdatedAt: state.updatedAt,
    changedIds: [...changed],
    addedIds: [...changed].filter((id) => !state.blocks.has(id)),
    movedIds: [...moved_since(state.blocks, blocks)],
  };
}

/** `sortOrder` becomes the index; blocks already in place keep their identity. */
export function renumber(blocks: readonly Block[]): Block[] {
  return blocks.map((block, index) =>
    block.sortOrder === index ? block : { ...block, sortOrder: index },
  );
}

function error_text(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Whether a save was refused because a block it changed was saved elsewhere since its base. */
export function is_save_conflict(error: unknown): boolean {
  return error_text(error).startsWith("Conflict: ");
}

/** Whether the refused save changed a block that another window's save removed. */
export function is_removed_conflict(error: unknown): boolean {
  return is_save_conflict(error) && error_text(error).includes(" was removed elsewhere");
}

/**
 * `fresh`, the page as stored now, with this window's own edits since `reference` (what `shown`
 * was made from) on top: its changed blocks in place of the stored ones, its removed blocks left
 * out, its new and moved blocks after the block they follow here; each numbered by its place, as
 * the editor orders a page by that number. Null when a block changed here
 * was also changed or removed in the store: the save of it is then refused and the stored page
 * shown. The back end merges a save made from an older state the same way.
 */
export function rebase(
  shown: readonly Block[],
  reference: StoredState["blocks"],
  fresh: readonly Block[],
): Block[] | null {
  const own = changed_since(reference, shown);
  const stored = new Map(fresh.map((block) => [block.id, block]));
  for (const id of own) {
    const before = reference.get(id);
    const now = stored.get(id);
    const changed_there =
      before === undefined ? now !== undefined : now === undefined || !same_block(before, now);
    if (changed_there) return null;
  }
  const moved = moved_since(reference, shown);
  const mine = new Map(shown.map((block) => [block.id, block]));
  // This window's new and moved blocks, by the block they follow here that keeps its stored
  // place ("" for the page's start).
  const placed = new Map<string, Block[]>();
  let previous = "";
  for (const block of shown) {
    const there = stored.has(block.id);
    if (there ? moved.has(block.id) : own.has(block.id)) {
      placed.set(previous, [...(placed.get(previous) ?? []), block]);
    } else if (there) previous = block.id;
  }
  const result: Block[] = [...(placed.get("") ?? [])];
  for (const block of fresh) {
    if (own.has(block.id) && !mine.has(block.id)) continue;
    if (moved.has(block.id)) continue;
    result.push(own.has(block.id) ? (mine.get(block.id) ?? block) : block);
    result.push(...(placed.get(block.id) ?? []));
  }
  return renumber(result);
}
