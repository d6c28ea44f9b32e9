// The links the Markdown reader makes, written as HTML text, and the page a "[[title]]" names.
import type { Page } from "../../lib/types";
import { escape_html, link_attributes, UNTITLED } from "../inline";

/** A link to an address that has passed `normalize_link_href`. */
export function link_html(href: string, labelHtml: string): string {
  const extra = Object.entries(link_attributes(href))
    .map(([name, value]) => ` ${name}="${escape_html(value)}"`)
    .join("");
  return `<a href="${escape_html(href)}" class="nb-inline-link"${extra}>${labelHtml}</a>`;
}

/** The first page not in the trash whose title (or "无标题") matches, ignoring case and spaces. */
export function page_by_title(title: string, pages: readonly Page[]): Page | undefined {
  const wanted = title.trim().toLowerCase();
  return pages.find(
    (page) => !page.isTrashed && (page.title.trim() || UNTITLED).toLowerCase() === wanted,
  );
}
