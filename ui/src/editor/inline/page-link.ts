// The inline form of a link to another page of the workspace.
import { default_icon_for, page_icon_text } from "../../lib/page-icon";
import type { Page } from "../../lib/types";
import { delete_before_caret, insert_html_at_caret } from "./caret";
import { escape_html, NO_BREAK_SPACE } from "./html-text";

export const UNTITLED = "无标题";

export type LinkedPage = Pick<Page, "id" | "title" | "icon" | "pageType">;

/** `title_fallback` stands in for an empty title (a page made from a typed name keeps that name). */
export function page_link_html(page: LinkedPage, title_fallback = UNTITLED): string {
  const icon = page_icon_text(page.icon, default_icon_for(page.pageType));
  const title = page.title.trim() === "" ? title_fallback : page.title;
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

/**
 * Replaces the "[[" and query before the caret with a link to `page` and a no-break space. False
 * when the editable is gone or has no caret; the editor then appends the link to the content.
 */
export function insert_page_link(
  editable: HTMLElement | null,
  removeCount: number,
  page: LinkedPage,
): boolean {
  if (editable === null || !editable.isConnected) return false;
  editable.focus();
  if (!delete_before_caret(editable, removeCount)) return false;
  insert_html_at_caret(editable, `${page_link_html(page)}${NO_BREAK_SPACE}`);
  return true;
}
