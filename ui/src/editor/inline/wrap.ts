// Toggling an inline wrapper (inline code, highlight) around the selection.
import { announce_change, closest_within, range_inside, select_range } from "./caret";

export type WrapTag = "code" | "mark";

/**
 * Unwraps the `tag` element around the selection, or wraps the selection in a new one with
 * `className`. Returns false when there is no selected range inside `editable`.
 */
export function toggle_inline_wrap(editable: HTMLElement, tag: WrapTag, className: string) {
  const range = range_inside(editable);
  if (range === null || range.collapsed) return false;
  const wrapper = closest_within(
    range.commonAncestorContainer,
    editable,
    (element) => element.localName === tag,
  );
  if (wrapper !== null) {
    const first = wrapper.firstChild;
    const last = wrapper.lastChild;
    wrapper.replaceWith(...Array.from(wrapper.childNodes));
    if (first !== null && last !== null) {
      range.setStartBefore(first);
      range.setEndAfter(last);
    }
  } else {
    const element = editable.ownerDocument.createElement(tag);
    element.className = className;
    element.appendChild(range.extractContents());
    range.insertNode(element);
    range.selectNodeContents(element);
  }
  select_range(range);
  announce_change(editable);
  return true;
}
