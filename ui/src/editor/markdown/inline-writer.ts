// The inline writer: a rich-text block's HTML as inline Markdown.
import type { Page } from "../../lib/types";
import { wiki_link_text } from "../../lib/wiki-links";
import { html_to_text } from "../model/block-text";
import { escape_html } from "../inline/html-text";
import { attribute_value, backtick_span, replace_formulas } from "./html-text";

const ANCHOR = /<a\b([^>]*)>([\s\S]*?)<\/a\s*>/gi;
const CODE = /<code\b[^>]*>([\s\S]*?)<\/code\s*>/gi;
const EMPTY_MARK = /<(b|strong|i|em|s|strike|del|mark)\b[^>]*>(\s*)<\/\1\s*>/gi;
const MARKS: readonly [RegExp, string][] = [
  [/<\/?mark\b[^>]*>/gi, "=="],
  [/<\/?(?:b|strong)\b[^>]*>/gi, "**"],
  [/<\/?(?:i|em)\b[^>]*>/gi, "*"],
  [/<\/?(?:s|strike|del)\b[^>]*>/gi, "~~"],
];
/** A leading icon of a page link's text: a run that is no word, then whitespace. */
const LEADING_ICON = /^[^\p{L}\p{N}_\s]+\s+/u;

function strip_tags(html: string): string {
  return html.replace(/<[^>]*>/g, "");
}

// Every step below keeps the text HTML-escaped, so the one decoding at the end (html_to_text)
// turns entities into characters exactly once.

function page_link_title(pageId: string, inner: string, pages: readonly Page[]): string {
  const page = pages.find((candidate) => candidate.id === pageId);
  if (page !== undefined) return page.title.trim() || "无标题";
  return html_to_text(inner).replace(LEADING_ICON, "").trim() || "无标题";
}

function anchor_as_text(attributes: string, inner: string, pages: readonly Page[]): string {
  const tag = ` ${attributes}`;
  const pageId = attribute_value(tag, "data-page-id");
  const target = attribute_value(tag, "data-wiki-target");
  if (pageId !== null && target !== null) {
    // A link typed with a label or a heading keeps them, written back as typed (escaped as the
    // text is); a renamed page is named by its title now. A label that only repeats the target
    // was none.
    const text = html_to_text(inner).replace(LEADING_ICON, "").trim();
    const label = text.toLowerCase() === target.toLowerCase() ? "" : text;
    const heading = attribute_value(tag, "data-wiki-heading") ?? "";
    const title = pages.find((candidate) => candidate.id === pageId)?.title.trim() || target;
    const named = title.toLowerCase() === target.trim().toLowerCase() ? target : title;
    return escape_html(wiki_link_text({ target: named, heading, label }));
  }
  if (pageId !== null) {
    const title = page_link_title(pageId, inner, pages);
    return escape_html(wiki_link_text({ target: title, heading: "", label: "" }));
  }
  const href = escape_html((attribute_value(tag, "href") ?? "").trim());
  const text = strip_tags(inner).trim();
  if (href === "") return text;
  return `[${html_to_text(text) === "" ? href : text}](${href})`;
}

function without_empty_marks(html: string): string {
  let previous = "";
  let current = html;
  while (current !== previous) {
    previous = current;
    current = current.replace(EMPTY_MARK, "$2");
  }
  return current;
}

/** Inline Markdown of a rich-text block's HTML; page links take the page's current title. */
export function inline_markdown_from_html(html: string, pages: readonly Page[]): string {
  let text = replace_formulas(html.replace(/\u200b/g, ""), (source) => `$${escape_html(source)}$`);
  text = text.replace(CODE, (_all, inner: string) => {
    const code = strip_tags(inner);
    return code === "" ? "" : backtick_span(code);
  });
  text = text.replace(ANCHOR, (_all, attributes: string, inner: string) =>
    anchor_as_text(attributes, inner, pages),
  );
  text = without_empty_marks(text);
  for (const [pattern, mark] of MARKS) text = text.replace(pattern, mark);
  return html_to_text(text);
}
