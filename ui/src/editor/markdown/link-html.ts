// The link elements the Markdown readers make: web and local-file links, and page links.
import type { Page } from "../../lib/types";

export { link_html, page_link_html } from "../inline";

/** The first page not in the trash whose title (or "无标题") matches, ignoring case and spaces. */
export function page_by_title(title: string, pages: readonly Page[]): Page | undefined {
  const wanted = title.trim().toLowerCase();
  return pages.find(
    (page) => !page.isTrashed && (page.title.trim() || "无标题").toLowerCase() === wanted,
  );
}
