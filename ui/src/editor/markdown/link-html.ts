// The link elements the Markdown readers make: web and local-file links, and page links.
import { default_icon_for, page_icon_text } from "../../lib/page-icon";
import type { Page } from "../../lib/types";
import { escape_html } from "../inline";

const LOCAL_FILE_TITLE = "点击在资源管理器中显示本地文件";

/** A link to a normalised address; web links open outside, file links show the file. */
export function link_html(href: string, labelHtml: string): string {
  const lowered = href.toLowerCase();
  let extra = "";
  if (/^https?:/.test(lowered)) extra = ' target="_blank" rel="noopener noreferrer"';
  else if (lowered.startsWith("file:"))
    extra = ` data-local-file="true" title="${LOCAL_FILE_TITLE}"`;
  return `<a href="${escape_html(href)}" class="nb-inline-link"${extra}>${labelHtml}</a>`;
}

/** A page link as the editor shows it: the page's icon, a space, its title. */
export function page_link_html(page: Page): string {
  const icon = page_icon_text(page.icon, default_icon_for(page.pageType));
  const title = escape_html(page.title.trim() || "无标题");
  return `<a href="#" data-page-id="${escape_html(page.id)}" class="nb-wiki-link">${escape_html(icon)} ${title}</a>`;
}

/** The first page not in the trash whose title (or "无标题") matches, ignoring case and spaces. */
export function page_by_title(title: string, pages: readonly Page[]): Page | undefined {
  const wanted = title.trim().toLowerCase();
  return pages.find(
    (page) => !page.isTrashed && (page.title.trim() || "无标题").toLowerCase() === wanted,
  );
}
