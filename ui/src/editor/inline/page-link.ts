// The inline form of a link to another page of the workspace.
import { default_icon_for, page_icon_text } from "../../lib/page-icon";
import type { Page } from "../../lib/types";
import type { WikiLinkParts } from "../../lib/wiki-links";
import { escape_html, NO_BREAK_SPACE } from "./html-text";

export const UNTITLED = "无标题";

export type LinkedPage = Pick<Page, "id" | "title" | "icon" | "pageType">;

/**
 * `title_fallback` stands in for an empty title (a page made from a typed name keeps that name).
 * A wiki link with a label shows the label; one with a label or a heading keeps both, and its
 * target, on the link so that it is written back as it was typed.
 */
export function page_link_html(
  page: LinkedPage,
  title_fallback = UNTITLED,
  wiki: WikiLinkParts | null = null,
): string {
  const icon = page_icon_text(page.icon, default_icon_for(page.pageType));
  const title = page.title.trim() || title_fallback;
  const kept = wiki !== null && (wiki.label !== "" || wiki.heading !== "");
  const attributes = kept
    ? ` data-wiki-target="${escape_html(wiki.target)}"` +
      (wiki.heading === "" ? "" : ` data-wiki-heading="${escape_html(wiki.heading)}"`)
    : "";
  const text = kept && wiki.label !== "" ? wiki.label : title;
  return (
    `<a href="#" data-page-id="${escape_html(page.id)}"${attributes} class="nb-wiki-link">` +
    `${escape_html(icon)} ${escape_html(text)}</a>`
  );
}

/** Block content with a page link appended: after one space, or alone in empty content. */
export function append_page_link(content: string, page: LinkedPage, title_fallback = UNTITLED) {
  const link = `${page_link_html(page, title_fallback)}${NO_BREAK_SPACE}`;
  return content.trim() === "" ? link : `${content} ${link}`;
}
