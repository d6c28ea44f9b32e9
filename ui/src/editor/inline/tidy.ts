// What is left of inline formatting once its text is gone: a caret split inside a link, a bold
// wrapper emptied by Backspace, the zero-width space that held the caret after a typed mark.
// Stored HTML and the halves of a split block keep none of it.
import { ZERO_WIDTH_SPACE } from "./html-text";

const FORMATTING = new Set(
  "a b strong i em u s del strike mark code sub sup kbd span font".split(" "),
);

// Empty to the eye, yet content: inline formulas, page links and line breaks.
function holds_content(element: Element): boolean {
  if (element.hasAttribute("data-latex") || element.hasAttribute("data-page-id")) return true;
  return element.querySelector("br, [data-latex], [data-page-id], svg, math") !== null;
}

function tidy_children(parent: Node): void {
  for (const child of Array.from(parent.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) {
      const text = child.textContent ?? "";
      if (!text.includes(ZERO_WIDTH_SPACE)) continue;
      const bare = text.replaceAll(ZERO_WIDTH_SPACE, "");
      if (bare === "") child.remove();
      else child.textContent = bare;
    } else if (child instanceof Element) {
      tidy_children(child);
      const empty = (child.textContent ?? "") === "" && !holds_content(child);
      if (empty && FORMATTING.has(child.localName)) child.remove();
    }
  }
}

/** The HTML without empty formatting elements and zero-width spaces; anything else unchanged. */
export function tidy_inline_html(html: string): string {
  if (!html.includes("<") && !html.includes(ZERO_WIDTH_SPACE)) return html;
  const holder = document.createElement("template");
  holder.innerHTML = html;
  tidy_children(holder.content);
  return holder.innerHTML;
}
