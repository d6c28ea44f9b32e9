// Hash tags in the page: painted as the "nb-tag" text highlight of each editor, and found under
// the pointer for Ctrl/Cmd-click.
import { useEffect } from "react";
import { text_highlights } from "../find/text-highlights";
import type { ViewMode } from "../model/preferences";
import { find_hashtags } from "./hashtags";

export const TAG_SCAN_DELAY_MS = 150;

interface TextRun {
  node: Text;
  start: number;
}

/** The editable's text with the place of each text node in it. */
function text_runs(editable: HTMLElement): { text: string; runs: TextRun[] } {
  const walker = editable.ownerDocument.createTreeWalker(editable, NodeFilter.SHOW_TEXT);
  const runs: TextRun[] = [];
  let text = "";
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    runs.push({ node: node as Text, start: text.length });
    text += (node as Text).data;
  }
  return { text, runs };
}

/** The text node and offset of a text position; an end position stays in the node it closes. */
function point_at(runs: readonly TextRun[], offset: number, atEnd: boolean): [Text, number] {
  let found = runs[0] as TextRun;
  for (const run of runs) {
    if (atEnd ? run.start >= offset : run.start > offset) break;
    found = run;
  }
  return [found.node, offset - found.start];
}

/** Ranges of every tag in the editables under `canvas`. */
export function tag_ranges(canvas: HTMLElement): Range[] {
  const ranges: Range[] = [];
  for (const editable of canvas.querySelectorAll<HTMLElement>('[contenteditable="true"]')) {
    if (!(editable.textContent ?? "").includes("#")) continue;
    const { text, runs } = text_runs(editable);
    for (const match of find_hashtags(text)) {
      const range = editable.ownerDocument.createRange();
      range.setStart(...point_at(runs, match.start, false));
      range.setEnd(...point_at(runs, match.end, true));
      ranges.push(range);
    }
  }
  return ranges;
}

/** Repaints the editor's tags 150 ms after each change of `rows`, in the "wysiwyg" view only. */
export function useTagHighlights(
  canvas: HTMLElement | null,
  editorKey: string,
  /** Changes whenever the rows or their text change. */
  rows: unknown,
  viewMode: ViewMode,
): void {
  useEffect(() => {
    const timer = setTimeout(() => {
      const ranges = canvas !== null && viewMode === "wysiwyg" ? tag_ranges(canvas) : [];
      text_highlights.set("nb-tag", editorKey, ranges);
    }, TAG_SCAN_DELAY_MS);
    return () => clearTimeout(timer);
  }, [canvas, editorKey, rows, viewMode]);
  useEffect(() => () => text_highlights.set("nb-tag", editorKey, []), [editorKey]);
}

interface CaretPoint {
  node: Node;
  offset: number;
}

function caret_at(document: Document, x: number, y: number): CaretPoint | null {
  if (typeof document.caretPositionFromPoint === "function") {
    const position = document.caretPositionFromPoint(x, y);
    return position === null ? null : { node: position.offsetNode, offset: position.offset };
  }
  const range = document.caretRangeFromPoint(x, y);
  return range === null ? null : { node: range.startContainer, offset: range.startOffset };
}

/** The tag under the point inside `editable` (its start and end count as inside), or null. */
export function tag_at_point(editable: HTMLElement, x: number, y: number): string | null {
  const caret = caret_at(editable.ownerDocument, x, y);
  if (caret === null || caret.node.nodeType !== Node.TEXT_NODE) return null;
  const { text, runs } = text_runs(editable);
  const run = runs.find((item) => item.node === caret.node);
  if (run === undefined) return null;
  const offset = run.start + caret.offset;
  const hit = find_hashtags(text).find((match) => match.start <= offset && offset <= match.end);
  return hit?.tag ?? null;
}
