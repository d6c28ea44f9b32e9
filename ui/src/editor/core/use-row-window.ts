// Which rows of a long page are in the document. Typing, layout and hit testing all slow down
// with every row the page holds, so a long page keeps only the rows near the visible part, plus
// the rows something holds on to (the focused row, an open menu, a caret about to land); spacers
// of the measured, or else estimated, height stand in for the rest.
import { useEffect, useMemo, useState } from "react";
import { useLatest } from "../../components/use-latest";
import { FIRST_BLOCKS } from "../../lib/page-parts";
import type { Block } from "../../lib/types";
import { next_range, row_segments, type RowRange, type RowSegment } from "./row-segments";

/**
 * Pages with fewer rows keep all of them. A page read in parts has its first part's rows at
 * first: those are windowed too, or the first screen of a long page would build every one.
 */
const WINDOW_FROM = FIRST_BLOCKS;
/**
 * The shortest a row is (one line of body text): the rows built before the page has been
 * measured fill the window at this height, and the rest of the overscan follows a frame later,
 * so opening a long page builds, lays out and paints no more than its first screen at once.
 */
const SHORTEST_ROW_PX = 24;
/** How far beyond the visible part rows are kept, so scrolling rarely meets a spacer. */
const OVERSCAN_PX = 900;

function scroll_parent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node !== null; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

interface WindowState {
  pageId: string;
  range: RowRange;
  /** Measured row heights by block id; a new map whenever one changes. */
  heights: ReadonlyMap<string, number>;
}

function first_window(pageId: string): WindowState {
  const rows = Math.ceil(window.innerHeight / SHORTEST_ROW_PX);
  return { pageId, range: { start: 0, end: rows }, heights: new Map() };
}

export interface RowWindowInput {
  pageId: string;
  canvas: HTMLElement | null;
  blocks: readonly Block[];
  /** Every row is needed (finding, the outline, a block pointed at). */
  all: boolean;
  /** Indexes of rows that must be in the document whatever is visible. */
  held: readonly number[];
}

export function useRowWindow({ pageId, canvas, blocks, all, held }: RowWindowInput): RowSegment[] {
  const windowed = !all && blocks.length >= WINDOW_FROM;
  const latestBlocks = useLatest(blocks);
  const [state, setState] = useState(() => first_window(pageId));
  let shown = state;
  if (state.pageId !== pageId) {
    shown = first_window(pageId);
    setState(shown);
  }

  // Rows come and go with the count; typing changes heights, which the observer reports.
  const count = blocks.length;
  useEffect(() => {
    if (!windowed || canvas === null) return;
    // Looked up in the first frame, not here: reading styles now would lay out the rows just
    // mounted in the same task that built them.
    let parent: HTMLElement | null | undefined;
    let scroller: HTMLElement | Window | null = null;
    const resized = new Map<string, number>();
    let frame = 0;
    const measure = () => {
      frame = 0;
      if (parent === undefined) {
        parent = scroll_parent(canvas);
        scroller = parent ?? window;
        scroller.addEventListener("scroll", schedule, { passive: true });
      }
      const box = canvas.getBoundingClientRect();
      const view = parent?.getBoundingClientRect() ?? { top: 0, bottom: window.innerHeight };
      const top = view.top - box.top;
      const bottom = view.bottom - box.top;
      const changes = [...resized];
      resized.clear();
      setState((current) => {
        if (current.pageId !== pageId) return current;
        const heights = changes.length === 0 ? current.heights : new Map(current.heights);
        for (const [id, height] of changes) (heights as Map<string, number>).set(id, height);
        const blocks = latestBlocks.current;
        const range = next_range(current.range, blocks, heights, top, bottom, OVERSCAN_PX);
        const same = range.start === current.range.start && range.end === current.range.end;
        return same && heights === current.heights ? current : { pageId, range, heights };
      });
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    const sizes = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const id = (entry.target as HTMLElement).dataset.blockId;
        const height = entry.borderBoxSize[0]?.blockSize;
        if (id !== undefined && height !== undefined) resized.set(id, height);
      }
      schedule();
    });
    const observed = new Set<Element>();
    const observe_rows = () => {
      const rows = new Set(canvas.querySelectorAll(":scope > [data-block-id]"));
      for (const row of rows) if (!observed.has(row)) sizes.observe(row);
      for (const row of observed) if (!rows.has(row)) sizes.unobserve(row);
      observed.clear();
      for (const row of rows) observed.add(row);
    };
    const rowsChanged = new MutationObserver(observe_rows);
    rowsChanged.observe(canvas, { childList: true });
    observe_rows();
    window.addEventListener("resize", schedule);
    schedule();
    return () => {
      cancelAnimationFrame(frame);
      sizes.disconnect();
      rowsChanged.disconnect();
      scroller?.removeEventListener("scroll", schedule);
      window.removeEventListener("resize", schedule);
    };
  }, [windowed, canvas, pageId, count, latestBlocks]);

  const heldKey = held.join(",");
  return useMemo(() => {
    if (!windowed) return [{ kind: "rows", start: 0, end: blocks.length }];
    const holding = heldKey === "" ? [] : heldKey.split(",").map(Number);
    return row_segments(blocks, shown.heights, shown.range, holding);
  }, [windowed, blocks, shown, heldKey]);
}
