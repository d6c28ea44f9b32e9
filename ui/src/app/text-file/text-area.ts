// The text area under the text-file editor as a DOM element: edits through its own insertion,
// line counts, and the plain view's line numbers following its scrolling.
import type { ActionResult } from "./text-actions";

export const count_lines = (text: string) => {
  let lines = 1;
  for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) lines += 1;
  return lines;
};

/** Replaces a range through the text area's own insertion, so the browser's undo keeps it. */
export function apply_result(area: HTMLTextAreaElement, result: ActionResult): void {
  const edit = result.edit;
  if (edit !== null) {
    area.focus();
    area.setSelectionRange(edit.from, edit.to);
    const expected = area.value.slice(0, edit.from) + edit.insert + area.value.slice(edit.to);
    const done =
      edit.insert === ""
        ? edit.from === edit.to || document.execCommand("delete")
        : document.execCommand("insertText", false, edit.insert);
    if (!done || area.value !== expected) {
      area.value = expected;
      area.dispatchEvent(new Event("input", { bubbles: true }));
    }
  }
  area.setSelectionRange(result.start, result.end);
}

const GUTTER_LINES = 200;

/**
 * The plain view's line numbers: only those around the visible lines are written (a long log
 * has hundreds of thousands), moved along with the text area's scrolling.
 */
export function follow_scroll(area: HTMLTextAreaElement, gutter: HTMLPreElement): void {
  const lineHeight = parseFloat(getComputedStyle(area).lineHeight) || 22;
  const first = Math.max(0, Math.floor(area.scrollTop / lineHeight) - 50);
  const total = Number(gutter.dataset.lines ?? "0");
  if (gutter.dataset.first !== String(first) || gutter.dataset.total !== String(total)) {
    const last = Math.min(total, first + GUTTER_LINES);
    const numbers: number[] = [];
    for (let line = first + 1; line <= last; line += 1) numbers.push(line);
    gutter.textContent = numbers.join("\n");
    gutter.dataset.first = String(first);
    gutter.dataset.total = String(total);
  }
  gutter.style.transform = `translateY(${first * lineHeight - area.scrollTop}px)`;
}
