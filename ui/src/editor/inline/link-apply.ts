// Applying the link form: set, change or remove the link around a remembered selection.
import { normalize_link_href } from "./addresses";
import { announce_change, closest_within, select_range } from "./caret";
import { create_link, set_link_address } from "./link-element";

/** An anchor that is a link to a web address or file (page links are not edited here). */
export const is_inline_link = (element: Element) =>
  element.localName === "a" && !element.hasAttribute("data-page-id");

export function enclosing_link(range: Range, editable: HTMLElement): HTMLAnchorElement | null {
  return closest_within(
    range.commonAncestorContainer,
    editable,
    is_inline_link,
  ) as HTMLAnchorElement | null;
}

/**
 * Selects `range` again and links it to `raw` (normalised; an unsafe address counts as empty).
 * An empty address removes the surrounding link.
 */
export function apply_link_address(editable: HTMLElement, range: Range, raw: string): void {
  select_range(range);
  const href = normalize_link_href(raw);
  const existing = enclosing_link(range, editable);
  if (href === "") {
    existing?.replaceWith(...Array.from(existing.childNodes));
  } else if (existing !== null) {
    set_link_address(existing, href);
  } else {
    const link = create_link(editable.ownerDocument, href);
    link.appendChild(range.extractContents());
    range.insertNode(link);
    range.selectNodeContents(link);
    select_range(range);
  }
  announce_change(editable);
}
