// The source text the user is typing in, with a change of its page made elsewhere taken in: a
// three-way merge by lines of the text as written from the blocks it was read into (the base), the
// text as typed (mine) and the text written from the blocks that arrived (theirs). Lines only one
// side changed take that side; where both changed the same lines, theirs: the typed text reads
// into the blocks the base was written from, so it differs from the base only in how it is
// written, and the arriving blocks already carry what was typed unless a save of it was refused.

import { unchanged_ends } from "../../lib/unchanged-ends";

/** Lines `start`..`end` of the base are `lines` in the other text. */
interface Hunk {
  start: number;
  end: number;
  lines: readonly string[];
}

/** A longer script of changes than this is no merge: the text is replaced. */
const MOST_CHANGES = 2000;

/** The changes from `base` to `other`, by lines (the greedy shortest edit script); null past the limit. */
export function line_hunks(base: readonly string[], other: readonly string[]): Hunk[] | null {
  const { head: prefix, tail: suffix } = unchanged_ends(
    base.length,
    other.length,
    (x, y) => base[x] === other[y],
  );
  const a = base.slice(prefix, base.length - suffix);
  const b = other.slice(prefix, other.length - suffix);
  if (a.length === 0 && b.length === 0) return [];
  if (a.length === 0 || b.length === 0) {
    return [{ start: prefix, end: prefix + a.length, lines: b }];
  }
  const runs = common_runs(a, b);
  if (runs === null) return null;
  const hunks: Hunk[] = [];
  let x = 0;
  let y = 0;
  for (const [runX, runY, length] of [...runs, [a.length, b.length, 0] as const]) {
    if (runX > x || runY > y) {
      hunks.push({ start: prefix + x, end: prefix + runX, lines: b.slice(y, runY) });
    }
    x = runX + length;
    y = runY + length;
  }
  return hunks;
}

/** The runs of equal lines `[x, y, length]` of a shortest edit script from `a` to `b`, in order. */
function common_runs(
  a: readonly string[],
  b: readonly string[],
): (readonly [number, number, number])[] | null {
  const n = a.length;
  const m = b.length;
  const offset = n + m + 1;
  const v = new Int32Array(2 * offset + 1);
  // `trace[d]` holds v[-d..d] after step d.
  const trace: Int32Array[] = [];
  for (let d = 0; d <= Math.min(n + m, MOST_CHANGES); d += 1) {
    for (let k = -d; k <= d; k += 2) {
      const down = k === -d || (k !== d && (v[offset + k - 1] ?? 0) < (v[offset + k + 1] ?? 0));
      let x = down ? (v[offset + k + 1] ?? 0) : (v[offset + k - 1] ?? 0) + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x += 1;
        y += 1;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        trace.push(v.slice(offset - d, offset + d + 1));
        return runs_of(trace, n, m);
      }
    }
    trace.push(v.slice(offset - d, offset + d + 1));
  }
  return null;
}

function runs_of(trace: readonly Int32Array[], n: number, m: number) {
  const at = (d: number, k: number) => trace[d]?.[k + d] ?? 0;
  const runs: (readonly [number, number, number])[] = [];
  let x = n;
  let y = m;
  for (let d = trace.length - 1; d > 0; d -= 1) {
    const k = x - y;
    const down = k === -d || (k !== d && at(d - 1, k - 1) < at(d - 1, k + 1));
    const previousK = down ? k + 1 : k - 1;
    const previousX = at(d - 1, previousK);
    const startX = down ? previousX : previousX + 1;
    const startY = startX - k;
    if (x > startX) runs.push([startX, startY, x - startX]);
    x = previousX;
    y = previousX - previousK;
  }
  if (x > 0) runs.push([0, 0, x]);
  return runs.reverse();
}

export interface MergedSource {
  text: string;
  /** Where a caret of the typed text is in the merged one. */
  caret_of: (offset: number) => number;
}

/** The merge of `theirs` into `mine` over `base` (see above); null when it is past the limit. */
export function merge_source_text(base: string, mine: string, theirs: string): MergedSource | null {
  const baseLines = base.split("\n");
  const mineLines = mine.split("\n");
  const mineHunks = line_hunks(baseLines, mineLines);
  const theirHunks = line_hunks(baseLines, theirs.split("\n"));
  if (mineHunks === null || theirHunks === null) return null;

  const out: string[] = [];
  // Each line of mine: the line of `out` it became, and whether it is there as typed.
  const lineOut = new Int32Array(mineLines.length);
  const kept = new Uint8Array(mineLines.length);
  let mineAt = 0;
  const keep_mine = (lines: readonly string[]) => {
    for (const line of lines) {
      lineOut[mineAt] = out.length;
      kept[mineAt] = 1;
      mineAt += 1;
      out.push(line);
    }
  };
  const drop_mine = (count: number) => {
    for (let index = 0; index < count; index += 1) lineOut[mineAt++] = out.length;
  };

  let at = 0; // in the base
  let i = 0;
  let j = 0;
  while (i < mineHunks.length || j < theirHunks.length) {
    const firstMine = mineHunks[i];
    const firstTheirs = theirHunks[j];
    // The group starts at the first hunk; at one line, a line added before it comes first.
    const mineFirst =
      firstTheirs === undefined ||
      (firstMine !== undefined &&
        (firstMine.start < firstTheirs.start ||
          (firstMine.start === firstTheirs.start &&
            (firstMine.start === firstMine.end || firstTheirs.start !== firstTheirs.end))));
    const seed = mineFirst ? firstMine : firstTheirs;
    if (seed === undefined) break;
    const start = seed.start;
    let end = start;
    const ours: Hunk[] = [];
    const their: Hunk[] = [];
    // Hunks of the other side that overlap it join the group (and so on): lines added at one
    // place by both, or inside lines the other changed.
    const joins = (hunk: Hunk | undefined, first: boolean): hunk is Hunk =>
      hunk !== undefined &&
      (first ||
        hunk.start < end ||
        (hunk.start === end && hunk.start === hunk.end && start === end));
    for (let grew = true, first = true; grew; first = false) {
      grew = false;
      const nextMine = mineHunks[i];
      if (joins(nextMine, first && mineFirst)) {
        ours.push(nextMine);
        end = Math.max(end, nextMine.end);
        i += 1;
        grew = true;
      }
      const nextTheirs = theirHunks[j];
      if (joins(nextTheirs, first && !mineFirst)) {
        their.push(nextTheirs);
        end = Math.max(end, nextTheirs.end);
        j += 1;
        grew = true;
      }
    }
    keep_mine(baseLines.slice(at, start));
    if (their.length === 0) {
      for (const hunk of ours) keep_mine(hunk.lines);
    } else {
      const typed =
        end -
        start +
        ours.reduce((sum, hunk) => sum + hunk.lines.length - (hunk.end - hunk.start), 0);
      drop_mine(typed);
      let from = start;
      for (const hunk of their) {
        out.push(...baseLines.slice(from, hunk.start), ...hunk.lines);
        from = hunk.end;
      }
      out.push(...baseLines.slice(from, end));
    }
    at = end;
  }
  keep_mine(baseLines.slice(at));

  const text = out.join("\n");
  const caret_of = (caret: number) => {
    let line = 0;
    let column = Math.max(0, Math.min(caret, mine.length));
    while (line < mineLines.length - 1 && column > (mineLines[line]?.length ?? 0)) {
      column -= (mineLines[line]?.length ?? 0) + 1;
      line += 1;
    }
    const target = lineOut[line] ?? out.length;
    let offset = kept[line] === 1 ? column : 0;
    for (let index = 0; index < target && index < out.length; index += 1) {
      offset += (out[index]?.length ?? 0) + 1;
    }
    return Math.min(offset, text.length);
  };
  return { text, caret_of };
}
