// The arithmetic of a long page's row window: which rows the visible part covers, and the runs
// of built rows and spacers that stand for the whole list.
import type { Block } from "../../lib/types";

/** The height assumed for a row that has not been on screen yet. */
export const ESTIMATED_ROW_PX = 32;

export interface RowRange {
  start: number;
  /** One past the last row. */
  end: number;
}

export type RowSegment =
  | { kind: "rows"; start: number; end: number }
  | { kind: "gap"; start: number; end: number; height: number };

function height_of(block: Block, heights: ReadonlyMap<string, number>): number {
  return heights.get(block.id) ?? ESTIMATED_ROW_PX;
}

/** The rows that meet the band from `top` to `bottom`, in px from the top of the list. */
export function visible_range(
  blocks: readonly Block[],
  heights: ReadonlyMap<string, number>,
  top: number,
  bottom: number,
): RowRange {
  if (blocks.length === 0) return { start: 0, end: 0 };
  let y = 0;
  let start = 0;
  while (start < blocks.length - 1) {
    const height = height_of(blocks[start]!, heights);
    if (y + height > top) break;
    y += height;
    start += 1;
  }
  let end = start;
  while (end < blocks.length && (end === start || y < bottom)) {
    y += height_of(blocks[end]!, heights);
    end += 1;
  }
  return { start, end };
}

/**
 * The rows to build for the band from `top` to `bottom`: those `overscan` px beyond it either way,
 * though `current` stays while it still covers half that. A row's built height is not the one its
 * spacer gave it, so each rebuild moves the page's height and, at its end, the scroll position:
 * rebuilding on every small move would chase itself without end.
 */
export function next_range(
  current: RowRange,
  blocks: readonly Block[],
  heights: ReadonlyMap<string, number>,
  top: number,
  bottom: number,
  overscan: number,
): RowRange {
  const needed = visible_range(blocks, heights, top - overscan / 2, bottom + overscan / 2);
  if (current.start <= needed.start && needed.end <= current.end) return current;
  return visible_range(blocks, heights, top - overscan, bottom + overscan);
}

/** Built runs for the range and every held row, with a spacer for each run of rows between. */
export function row_segments(
  blocks: readonly Block[],
  heights: ReadonlyMap<string, number>,
  range: RowRange,
  held: readonly number[],
): RowSegment[] {
  const count = blocks.length;
  const runs: RowRange[] = [];
  const start = Math.max(0, Math.min(range.start, count));
  const end = Math.max(start, Math.min(range.end, count));
  if (end > start) runs.push({ start, end });
  for (const index of held) {
    if (Number.isInteger(index) && index >= 0 && index < count) {
      runs.push({ start: index, end: index + 1 });
    }
  }
  runs.sort((a, b) => a.start - b.start);
  const merged: RowRange[] = [];
  for (const run of runs) {
    const last = merged[merged.length - 1];
    if (last !== undefined && run.start <= last.end) last.end = Math.max(last.end, run.end);
    else merged.push({ ...run });
  }
  const segments: RowSegment[] = [];
  const gap = (from: number, to: number) => {
    let height = 0;
    for (let index = from; index < to; ++index) height += height_of(blocks[index]!, heights);
    segments.push({ kind: "gap", start: from, end: to, height });
  };
  let cursor = 0;
  for (const run of merged) {
    if (run.start > cursor) gap(cursor, run.start);
    segments.push({ kind: "rows", start: run.start, end: run.end });
    cursor = run.end;
  }
  if (cursor < count) gap(cursor, count);
  return segments;
}
