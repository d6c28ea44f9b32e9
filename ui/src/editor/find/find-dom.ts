// Where a match sits in the page: its unit's element, a DOM range over it, and scrolling to it.
import { SOURCE_UNIT_ID, type FindMatch, type SearchUnit } from "./find-matches";

export interface UnitLookup {
  root: HTMLElement | null;
  sourceTextarea: HTMLTextAreaElement | null;
  /** The element a block registered to take the caret. */
  focusElement: (blockId: string) => HTMLElement | null;
}

const EDITABLE_CELL = '[contenteditable]:not([contenteditable="false"])';

/** The element that shows a unit's text, or null when it is not rendered. */
export function unit_element(
  units: readonly SearchUnit[],
  index: number,
  lookup: UnitLookup,
): HTMLElement | null {
  const unit = units[index];
  if (unit === undefined) return null;
  if (unit.blockId === SOURCE_UNIT_ID) return lookup.sourceTextarea;
  if (unit.kind !== "cell") return lookup.focusElement(unit.blockId);
  const row = lookup.root?.querySelector(`[data-block-id="${CSS.escape(unit.blockId)}"]`);
  // Cells are listed header first, then row by row, as the table shows its editable cells.
  const nth = units.slice(0, index).filter((other) => other.blockId === unit.blockId).length;
  return row?.querySelectorAll<HTMLElement>(`table ${EDITABLE_CELL}`)[nth] ?? null;
}

const spaced = (text: string) => text.replace(/\u00a0/g, " ");

/** Whether the element shows exactly the unit's text, so offsets into one are offsets into both. */
export function shows_unit_text(element: HTMLElement, unit: SearchUnit): boolean {
  return spaced(element.textContent ?? "") === spaced(unit.text);
}

/** A range over characters start..end (start < end) of the element's text. */
export function text_range(element: Node, start: number, end: number): Range | null {
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  let offset = 0;
  let started = false;
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    const length = (node as Text).data.length;
    if (!started && start < offset + length) {
      range.setStart(node, start - offset);
      started = true;
    }
    if (started && end <= offset + length) {
      range.setEnd(node, end - offset);
      return range;
    }
    offset += length;
  }
  return null;
}

/** The DOM range of a match in a rich or cell unit; null for text areas and unshown units. */
export function match_range(
  units: readonly SearchUnit[],
  match: FindMatch,
  lookup: UnitLookup,
): Range | null {
  const unit = units[match.unit];
  const element = unit_element(units, match.unit, lookup);
  if (unit === undefined || element === null || element instanceof HTMLTextAreaElement) return null;
  if (!shows_unit_text(element, unit)) return null;
  return text_range(element, match.start, match.end);
}

function scroll_parent(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent !== null; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY;
    if (
      (overflow === "auto" || overflow === "scroll") &&
      parent.scrollHeight > parent.clientHeight
    ) {
      return parent;
    }
  }
  return null;
}

function line_height(textarea: HTMLTextAreaElement): number {
  const style = getComputedStyle(textarea);
  const height = parseFloat(style.lineHeight);
  return Number.isFinite(height) ? height : parseFloat(style.fontSize) * 1.5 || 20;
}

/**
 * Selects the match in the text area without taking focus away for good, and scrolls the match's
 * line to the middle of the text area, or of its scrolling ancestor when the area grows instead.
 */
export function show_match_in_textarea(textarea: HTMLTextAreaElement, match: FindMatch): void {
  const previous = document.activeElement;
  textarea.focus({ preventScroll: true });
  textarea.setSelectionRange(match.start, match.end);
  const line = textarea.value.slice(0, match.start).split("\n").length - 1;
  const lineTop = line * line_height(textarea) + parseFloat(getComputedStyle(textarea).paddingTop);
  if (textarea.scrollHeight > textarea.clientHeight) {
    textarea.scrollTop = lineTop - textarea.clientHeight / 2;
  } else {
    const parent = scroll_parent(textarea);
    if (parent !== null) {
      const areaTop =
        textarea.getBoundingClientRect().top -
        parent.getBoundingClientRect().top +
        parent.scrollTop;
      parent.scrollTop = areaTop + lineTop - parent.clientHeight / 2;
    }
  }
  if (previous instanceof HTMLElement && previous !== textarea)
    previous.focus({ preventScroll: true });
}

/** Scrolls to the match: text areas by line, other elements smoothly to the centre. */
export function scroll_to_match(
  units: readonly SearchUnit[],
  match: FindMatch,
  lookup: UnitLookup,
): void {
  const element = unit_element(units, match.unit, lookup);
  if (element === null) return;
  if (element instanceof HTMLTextAreaElement) {
    show_match_in_textarea(element, match);
    return;
  }
  const range = match_range(units, match, lookup);
  const target = range?.startContainer.parentElement ?? element;
  target.scrollIntoView({ block: "center", behavior: "smooth" });
}

/** Selects the match for the user to go on from: the text area's selection or the document's. */
export function select_match(
  units: readonly SearchUnit[],
  match: FindMatch,
  lookup: UnitLookup,
): boolean {
  const element = unit_element(units, match.unit, lookup);
  if (element === null) return false;
  element.focus({ preventScroll: true });
  if (element instanceof HTMLTextAreaElement) {
    element.setSelectionRange(match.start, match.end);
    return true;
  }
  const range = match_range(units, match, lookup);
  if (range === null) return true;
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
  return true;
}
