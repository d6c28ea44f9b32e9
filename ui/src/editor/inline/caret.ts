// Selection helpers shared by the inline editing actions.
import { sanitize_html } from "./sanitize";

/** The selection's first range when it lies inside `editable`, else null. */
export function range_inside(editable: HTMLElement): Range | null {
  const selection = editable.ownerDocument.getSelection();
  if (selection === null || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  const inside = editable.contains(range.startContainer) && editable.contains(range.endContainer);
  return inside ? range : null;
}

export function select_range(range: Range): void {
  const selection = range.startContainer.ownerDocument?.getSelection();
  if (!selection) return;
  selection.removeAllRanges();
  selection.addRange(range);
}

/** Tells the block its editable changed, so it reads the HTML back and saves it. */
export function announce_change(editable: HTMLElement): void {
  editable.dispatchEvent(new Event("input", { bubbles: true }));
}

/** The nearest element from `node` up to (not including) `stop` that matches `test`. */
export function closest_within(
  node: Node | null,
  stop: HTMLElement,
  test: (element: Element) => boolean,
): Element | null {
  for (let current = node; current !== null && current !== stop; current = current.parentNode) {
    if (current.nodeType === Node.ELEMENT_NODE && test(current as Element))
      return current as Element;
  }
  return null;
}

/**
 * Inserts sanitised `html` at the caret (replacing any selection) and puts the caret after it;
 * the block is told through an input event. Without a caret inside, the HTML goes at the end.
 */
export function insert_html_at_caret(editable: HTMLElement, html: string): void {
  const document = editable.ownerDocument;
  let range = range_inside(editable);
  if (range === null) {
    range = document.createRange();
    range.selectNodeContents(editable);
    range.collapse(false);
  }
  const holder = document.createElement("template");
  holder.innerHTML = sanitize_html(html);
  const last = holder.content.lastChild;
  range.deleteContents();
  range.insertNode(holder.content);
  if (last !== null) range.setStartAfter(last);
  range.collapse(true);
  select_range(range);
  announce_change(editable);
}
