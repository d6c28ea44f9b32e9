// When and where the selection toolbar shows, and which formats the selection already has.
import { closest_within } from "./caret";
import { enclosing_link } from "./link-apply";

export const TOOLBAR_WIDTH = 246;
const EDGE = 12;

/** The rich-text editables of an editor: block bodies and table cells. */
export const RICH_EDITABLE = "[data-block-editable-id], .nb-editor-table-cell-editable";

export interface ActiveFormats {
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strike: boolean;
  code: boolean;
  highlight: boolean;
  /** The address of the link around the selection, or null. */
  link: string | null;
}

export interface ToolbarTarget {
  editable: HTMLElement;
  range: Range;
  rect: DOMRect;
  active: ActiveFormats;
}

export function toolbar_position(rect: DOMRect, windowWidth: number) {
  const centre = rect.left + rect.width / 2;
  const left = Math.max(
    EDGE,
    Math.min(centre - TOOLBAR_WIDTH / 2, windowWidth - TOOLBAR_WIDTH - EDGE),
  );
  const above = rect.top - 44;
  return { left, top: above < EDGE ? rect.bottom + 8 : above };
}

function editable_of(node: Node, root: HTMLElement): HTMLElement | null {
  const element = node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement;
  const editable = element?.closest<HTMLElement>(RICH_EDITABLE) ?? null;
  return editable !== null && root.contains(editable) ? editable : null;
}

function command_state(document: Document, command: string): boolean {
  try {
    return document.queryCommandState(command);
  } catch {
    return false;
  }
}

function active_formats(editable: HTMLElement, range: Range): ActiveFormats {
  const document = editable.ownerDocument;
  const inside = (...tags: string[]) =>
    closest_within(range.commonAncestorContainer, editable, (element) =>
      tags.includes(element.localName),
    ) !== null;
  const link = enclosing_link(range, editable);
  return {
    bold: command_state(document, "bold") || inside("b", "strong"),
    italic: command_state(document, "italic") || inside("i", "em"),
    underline: command_state(document, "underline") || inside("u"),
    strike: command_state(document, "strikeThrough") || inside("s", "strike", "del"),
    code: inside("code"),
    highlight: inside("mark"),
    link: link === null ? null : (link.getAttribute("href") ?? ""),
  };
}

/** The selection the toolbar serves inside `root`, or null when it should hide. */
export function toolbar_target(root: HTMLElement): ToolbarTarget | null {
  const selection = root.ownerDocument.getSelection();
  if (selection === null || selection.rangeCount === 0 || selection.isCollapsed) return null;
  if (selection.toString().trim() === "") return null;
  const range = selection.getRangeAt(0);
  const editable = editable_of(range.startContainer, root);
  if (editable === null || editable_of(range.endContainer, root) !== editable) return null;
  const rect = range.getBoundingClientRect();
  if (rect.width === 0 && rect.height === 0) return null;
  return { editable, range: range.cloneRange(), rect, active: active_formats(editable, range) };
}
