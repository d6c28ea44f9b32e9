// The caret inside a block's editable element: reading the text around it, moving it to a character
// offset, and the point where floating menus open. Offsets count characters of text nodes.
import type { CaretPlacement, MenuAnchor } from "../row-contract";

const ZERO_WIDTH = /\u200b/g;

function selection_range(element: HTMLElement): Range | null {
  const selection = window.getSelection();
  if (selection === null || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  return element.contains(range.startContainer) ? range : null;
}

/** The range from the element's start to the caret (the selection's start). */
function range_before_caret(element: HTMLElement): Range | null {
  const caret = selection_range(element);
  if (caret === null) return null;
  const range = document.createRange();
  range.selectNodeContents(element);
  range.setEnd(caret.startContainer, caret.startOffset);
  return range;
}

function range_after_caret(element: HTMLElement): Range | null {
  const caret = selection_range(element);
  if (caret === null) return null;
  const range = document.createRange();
  range.selectNodeContents(element);
  range.setStart(caret.endContainer, caret.endOffset);
  return range;
}

export function text_before_caret(element: HTMLElement): string {
  return range_before_caret(element)?.toString() ?? "";
}

function fragment_html(range: Range): string {
  const holder = document.createElement("div");
  holder.append(range.cloneContents());
  return holder.innerHTML;
}

/** The element's HTML on both sides of the caret, the selection removed first. */
export function split_html_at_caret(element: HTMLElement): [string, string] {
  const caret = selection_range(element);
  if (caret !== null && !caret.collapsed) caret.deleteContents();
  const before = range_before_caret(element);
  const after = range_after_caret(element);
  if (before === null || after === null) return [element.innerHTML, ""];
  return [fragment_html(before), fragment_html(after)];
}

/** Collapsed at the very start: nothing before it but zero-width spaces, no link, image or break. */
export function caret_at_start(element: HTMLElement): boolean {
  const caret = selection_range(element);
  if (caret === null || !caret.collapsed) return false;
  const before = range_before_caret(element);
  if (before === null) return false;
  if (before.toString().replace(ZERO_WIDTH, "") !== "") return false;
  return before.cloneContents().querySelector("a, img, br") === null;
}

export function no_text_after_caret(element: HTMLElement): boolean {
  const caret = selection_range(element);
  if (caret === null || !caret.collapsed) return false;
  const after = range_after_caret(element);
  return after !== null && after.toString().replace(ZERO_WIDTH, "") === "";
}

/** The text node and offset `offset` characters into the element (the end when beyond it). */
function point_at(element: HTMLElement, offset: number): [Node, number] {
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  let left = offset;
  let last: Text | null = null;
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    const text = node as Text;
    if (left <= text.length) return [text, left];
    left -= text.length;
    last = text;
  }
  return last === null ? [element, element.childNodes.length] : [last, last.length];
}

function place_in_editable(element: HTMLElement, placement: CaretPlacement): void {
  const range = document.createRange();
  if (placement === "start") {
    range.selectNodeContents(element);
    range.collapse(true);
  } else if (placement === "end") {
    range.selectNodeContents(element);
    range.collapse(false);
  } else {
    const [node, offset] = point_at(element, placement.offset);
    range.setStart(node, offset);
    range.collapse(true);
  }
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

function caret_offset(element: HTMLElement): number {
  return text_before_caret(element).length;
}

/** Deletes `count` characters before the caret (the "/" and query of a menu, a typed mark). */
export function delete_before_caret(element: HTMLElement, count: number): void {
  const end = caret_offset(element);
  const range = document.createRange();
  const [startNode, startOffset] = point_at(element, Math.max(0, end - count));
  const [endNode, endOffset] = point_at(element, end);
  range.setStart(startNode, startOffset);
  range.setEnd(endNode, endOffset);
  range.deleteContents();
  range.collapse(true);
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

/** Focuses the element and puts the caret where `placement` says. */
export function place_caret(element: HTMLElement, placement: CaretPlacement): void {
  element.focus({ preventScroll: false });
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLInputElement) {
    const length = element.value.length;
    const at =
      placement === "start" ? 0 : placement === "end" ? length : Math.min(placement.offset, length);
    element.setSelectionRange(at, at);
  } else if (element.isContentEditable) {
    place_in_editable(element, placement);
  }
}

/** Where a menu opened at the caret is anchored. */
export function caret_anchor(element: HTMLElement): MenuAnchor {
  const caret = selection_range(element);
  const first = caret?.getClientRects()[0];
  if (first !== undefined && (first.width > 0 || first.height > 0)) {
    return { x: first.left, y: first.top, bottom: first.bottom };
  }
  const box = caret?.getBoundingClientRect();
  if (box !== undefined && box.top > 0 && box.top < window.innerHeight && box.left > 0) {
    return { x: box.left, y: box.top, bottom: box.bottom > box.top ? box.bottom : box.top + 22 };
  }
  const own = element.getBoundingClientRect();
  return { x: own.left + 4, y: own.top + 2, bottom: own.top + 26 };
}
