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
  return { updatedAt, blocks: new Map(blocks.map((block) => [block.id, block])) };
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

/** The base of a save of `blocks`: the blocks added, changed or removed since `state`. */
export function save_base(state: StoredState, blocks: readonly BlockFields[]): SaveBase {
  return { baseUpdatedAt: state.updatedAt, changedIds: [...changed_since(state.blocks, blocks)] };
}

/** Whether a save was refused because a block it changed was saved elsewhere since its base. */
export function is_save_conflict(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return text.startsWith("Conflict: ");
}

/**
 * `fresh`, the page as stored now, with this window's own edits since `reference` (what `shown`
 * was made from) on top: its changed blocks in place of the stored ones, its removed blocks left
 * out, its new blocks after the block they follow here. Null when a block changed here was also
 * changed in the store: the save of it is then refused and the stored page shown.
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
  const mine = new Map(shown.map((block) => [block.id, block]));
  // This window's new blocks, by the block they follow here ("" for the page's start).
  const added = new Map<string, Block[]>();
  let previous = "";
  for (const block of shown) {
    if (stored.has(block.id)) previous = block.id;
    else if (own.has(block.id)) added.set(previous, [...(added.get(previous) ?? []), block]);
  }
  const result: Block[] = [...(added.get("") ?? [])];
  for (const block of fresh) {
    if (own.has(block.id) && !mine.has(block.id)) continue;
    result.push(own.has(block.id) ? (mine.get(block.id) ?? block) : block);
    result.push(...(added.get(block.id) ?? []));
  }
  return result;
}
