// The editor's undo history. Keystrokes in one block less than a second apart form one step, so
// undo takes back a typed phrase rather than a single letter.
import type { Block } from "../../lib/types";

export const HISTORY_LIMIT = 200;
export const GROUP_WINDOW_MS = 1000;

export interface EditHistory {
  past: readonly (readonly Block[])[];
  future: readonly (readonly Block[])[];
  groupBlockId: string | null;
  groupAt: number;
}

export const EMPTY_HISTORY: EditHistory = { past: [], future: [], groupBlockId: null, groupAt: 0 };

function same_props(a: Block, b: Block): boolean {
  return a.props === b.props || JSON.stringify(a.props) === JSON.stringify(b.props);
}

/** The id of the one block whose content alone changed between the lists, else null. */
export function single_changed_block(
  previous: readonly Block[],
  next: readonly Block[],
): string | null {
  if (previous.length !== next.length) return null;
  let changed: string | null = null;
  for (let index = 0; index < next.length; index += 1) {
    const before = previous[index];
    const after = next[index];
    if (before === undefined || after === undefined) return null;
    if (before === after) continue;
    if (before.id !== after.id || before.blockType !== after.blockType) return null;
    if (!same_props(before, after)) return null;
    if (before.content === after.content) continue;
    if (changed !== null) return null;
    changed = after.id;
  }
  return changed;
}

export function record_change(
  history: EditHistory,
  previous: readonly Block[],
  next: readonly Block[],
  now: number,
): EditHistory {
  if (previous === next) return history;
  const changed = single_changed_block(previous, next);
  if (
    changed !== null &&
    changed === history.groupBlockId &&
    now - history.groupAt < GROUP_WINDOW_MS
  ) {
    return { ...history, future: [], groupAt: now };
  }
  return {
    past: [...history.past, previous].slice(-HISTORY_LIMIT),
    future: [],
    groupBlockId: changed,
    groupAt: now,
  };
}

export interface HistoryStep {
  history: EditHistory;
  blocks: readonly Block[];
}

export function undo(history: EditHistory, current: readonly Block[]): HistoryStep | null {
  const blocks = history.past[history.past.length - 1];
  if (blocks === undefined) return null;
  return {
    blocks,
    history: {
      past: history.past.slice(0, -1),
      future: [...history.future, current],
      groupBlockId: null,
      groupAt: history.groupAt,
    },
  };
}

export function redo(history: EditHistory, current: readonly Block[]): HistoryStep | null {
  const blocks = history.future[history.future.length - 1];
  if (blocks === undefined) return null;
  return {
    blocks,
    history: {
      past: [...history.past, current].slice(-HISTORY_LIMIT),
      future: history.future.slice(0, -1),
      groupBlockId: null,
      groupAt: history.groupAt,
    },
  };
}

/** Where the caret goes after undo or redo: the first block that differs, by position. */
export function first_difference(before: readonly Block[], after: readonly Block[]): string | null {
  for (let index = 0; index < after.length; index += 1) {
    if (before[index] !== after[index]) return after[index]?.id ?? null;
  }
  return after.length < before.length ? (after[after.length - 1]?.id ?? null) : null;
}
