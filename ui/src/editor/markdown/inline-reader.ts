// The inline reader: inline Markdown as sanitised HTML, for Markdown text and for stored HTML
// that still holds Markdown marks (the upgrade).
import type { Page } from "../../lib/types";
import { render_formula } from "../formula/render-formula";
import { normalize_link_href } from "../inline/addresses";
import { escape_html } from "../inline/html-text";
import { link_html } from "../inline/link-element";
import { find_linked_page, resolve_wiki_link, WIKI_LINK } from "../../lib/wiki-links";
import { page_link_html, UNTITLED } from "../inline/page-link";
import { sanitize_html } from "../inline/sanitize";
import { decode_entities } from "../model/block-text";
import { replace_formulas } from "./html-text";
import { find_markdown_link } from "./link-scan";
import { BOLD, CODE_SPAN, ITALIC, TOKEN_CHARACTERS, Tokens } from "./tokens";

const CODE_SPAN_OR_ESCAPE = /`([^`\n]+)`|\\([\\`*_[\]])/g;
const FORMULA = /(?<!\$)\$([^\s$](?:[^$\n]*[^\s$])?)\$(?!\$)/g;
// In stored HTML a lone asterisk is often just text, so a pair needs words at both ends.
const TIGHT_ITALIC = /(?<!\*)\*([^*\s](?:[^*\n]*[^*\s])?)\*(?!\*)/g;

/** The first page not in the trash whose title (or "无标题") matches, ignoring case and spaces; a
 * note before a folder page of the same title. */
function page_by_title(title: string, pages: readonly Page[]): Page | undefined {
  const wanted = title.trim().toLowerCase();
  return find_linked_page(
    pages,
    (page) => (page.title.trim() || "无标题").toLowerCase() === wanted,
  );
}

/** How text outside tokens is read: Markdown (escaped here) or HTML (already escaped). */
interface Reading {
  html: boolean;
  pages: readonly Page[];
  tokens: Tokens;
}

/** A piece of the source as plain text: HTML pieces are decoded first. */
function plain(reading: Reading, text: string): string {
  return reading.html ? decode_entities(text) : text;
}

function italic_pattern(reading: Reading): RegExp {
  return reading.html ? TIGHT_ITALIC : ITALIC;
}

function formula_html(source: string): string {
  // Before KaTeX has arrived the formula keeps its source as text, as one it cannot render does.
  const rendered = render_formula(source, false) ?? escape_html(source);
  return `<span class="nb-inline-math" contenteditable="false" data-latex="${escape_html(source)}">${rendered}</span>`;
}

function links_as_tokens(text: string, reading: Reading): string {
  let out = "";
  let rest = text;
  for (let link = find_markdown_link(rest); link !== null; link = find_markdown_link(rest)) {
    const label = escape_html(plain(reading, link.label))
      .replace(BOLD, "<b>$1</b>")
      .replace(italic_pattern(reading), "<i>$1</i>");
    const href = normalize_link_href(plain(reading, link.address));
    out += rest.slice(0, link.start) + reading.tokens.add(href ? link_html(href, label) : label);
    rest = rest.slice(link.end);
  }
  return out + rest;
}

function read_inline(text: string, reading: Reading): string {
  const { tokens, pages } = reading;
  let work = text;
  // Outside code spans a backslash keeps the next mark as text ("snake\_case" from a paste).
  const codeOrEscape = reading.html ? CODE_SPAN : CODE_SPAN_OR_ESCAPE;
  work = work.replace(
    codeOrEscape,
    (_all, code: string | undefined, escaped: string | undefined) =>
      code === undefined
        ? tokens.add(escaped ?? "")
        : tokens.add(`<code>${escape_html(plain(reading, code))}</code>`),
  );
  work = work.replace(WIKI_LINK, (all: string, inner: string) => {
    const found = resolve_wiki_link(plain(reading, inner), (title) => page_by_title(title, pages));
    if (found !== undefined) return tokens.add(page_link_html(found.page, UNTITLED, found.parts));
    return tokens.add(reading.html ? all : escape_html(all));
  });
  work = work.replace(/<br\s*\/?>/gi, () => tokens.add("<br>"));
  work = links_as_tokens(work, reading);
  work = work.replace(FORMULA, (_all, source: string) =>
    tokens.add(formula_html(plain(reading, source))),
  );
  if (!reading.html) work = escape_html(work);
  work = work
    .replace(/==([^=\n]+)==/g, '<mark class="nb-inline-highlight">$1</mark>')
    .replace(BOLD, "<b>$1</b>")
    .replace(italic_pattern(reading), "<i>$1</i>")
    .replace(/~~([^~\n]+)~~/g, "<s>$1</s>")
    .replace(/\n/g, "<br>");
  return sanitize_html(tokens.restore(work));
}

/** Sanitised inline HTML of Markdown text; "[[title]]" (also "[[title#heading|label]]") links to a
 * page of that title. */
export function inline_html_from_markdown(markdown: string, pages: readonly Page[]): string {
  const text = markdown.replace(TOKEN_CHARACTERS, "");
  return read_inline(text, { html: false, pages, tokens: new Tokens() });
}

const MARKDOWN_SIGNS = /[*`[~=$\n]|&lt;br/;
const KEPT_ELEMENTS = /<code\b[^>]*>[\s\S]*?<\/code\s*>|<a\b[^>]*>[\s\S]*?<\/a\s*>/gi;

/** Stored or pasted HTML with Markdown marks left in its text turned into elements. */
export function upgrade_inline_markdown(html: string, pages: readonly Page[]): string {
  if (!MARKDOWN_SIGNS.test(html)) return html.includes("<") ? sanitize_html(html) : html;
  const tokens = new Tokens();
  let work = replace_formulas(html.replace(TOKEN_CHARACTERS, ""), (_source, element) =>
    tokens.add(element),
  );
  work = work
    .replace(KEPT_ELEMENTS, (element) => tokens.add(element))
    .replace(/&lt;br\s*\/?&gt;/gi, () => tokens.add("<br>"))
    .replace(/<[^>]*>/g, (tag) => tokens.add(tag));
  return read_inline(work, { html: true, pages, tokens });
}
