// The inline form of a link to another page of the workspace.
import { default_icon_for, page_icon_text } from "../../lib/page-icon";
import type { Page } from "../../lib/types";
import { escape_html, NO_BREAK_SPACE } from "./html-text";

export const UNTITLED = "无标题";

export type LinkedPage = Pick<Page, "id" | "title" | "icon" | "pageType">;

/** `title_fallback` stands in for an empty title (a page made from a typed name keeps that name). */
export function page_link_html(page: LinkedPage, title_fallback = UNTITLED): string {
  const icon = page_icon_text(page.icon, default_icon_for(page.pageType));
  const title = page.title.trim() || title_fallback;
  return (
    `<a href="#" data-page-id="${escape_html(page.id)}" class="nb-wiki-link">` +
    `${escape_html(icon)} ${escape_html(title)}</a>`
  );
}

/** Block content with a page link appended: after one space, or alone in empty content. */
export function append_page_link(content: string, page: LinkedPage, title_fallback = UNTITLED) {
  const link = `${page_link_html(page, title_fallback)}${NO_BREAK_SPACE}`;
  return content.trim() === "" ? link : `${content} ${link}`;
}
