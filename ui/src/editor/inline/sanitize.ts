// The one gate for HTML that reaches a page: stored block content, pasted fragments, previews,
// reference cards and converted Markdown. Fragments are parsed in a detached document, where no
// script runs and nothing loads, and only listed elements and attributes survive.
import { compact_address, is_safe_link_href } from "./addresses";
import { escape_html } from "./html-text";

const KEPT_ELEMENTS = new Set([
  ..."b strong i em u s del strike mark code br sub sup kbd span div p a font".split(" "),
  ..."math semantics mrow mi mo mn msup msub msubsup mfrac msqrt mroot mtable mtr mtd mtext".split(
    " ",
  ),
  ..."mspace mpadded mphantom menclose mover munder munderover mstyle merror annotation".split(" "),
  ..."svg path line rect g".split(" "),
]);

const DROPPED_ELEMENTS = new Set([
  ..."script style iframe object embed applet form template noscript title textarea".split(" "),
  ..."select option foreignobject animate set use feimage img audio video source track".split(" "),
  ..."input button link meta base frame frameset".split(" "),
]);

const LINK_ATTRIBUTES = new Set([
  ..."href class target rel title data-page-id data-local-file data-md-rel-href".split(" "),
  ..."data-wiki-target data-wiki-heading".split(" "),
]);

// Nothing here starts with "on" or loads anything (src, srcset, action, poster, xlink:href...).
const OTHER_ATTRIBUTES = new Set([
  ..."class style contenteditable data-latex aria-hidden role xmlns encoding mathcolor".split(" "),
  ..."mathbackground viewbox width height d x y x1 y1 x2 y2 rx ry fill stroke stroke-width".split(
    " ",
  ),
  ..."transform preserveaspectratio focusable color dir".split(" "),
]);

// A backslash is refused too: CSS escapes would spell "url(" past the check.
const UNSAFE_STYLE = ["url(", "expression(", "@import", "javascript:", "behavior:", "\\"];

const SAFE_REL = "noopener noreferrer";

export function is_safe_style(style: string): boolean {
  const compact = compact_address(style);
  return !UNSAFE_STYLE.some((token) => compact.includes(token));
}

function clean_attributes(element: Element): void {
  const isLink = element.localName.toLowerCase() === "a";
  const kept = isLink ? LINK_ATTRIBUTES : OTHER_ATTRIBUTES;
  for (const attribute of Array.from(element.attributes)) {
    const name = attribute.name.toLowerCase();
    const refused =
      !kept.has(name) ||
      (name === "href" && !is_safe_link_href(attribute.value)) ||
      (name === "style" && !is_safe_style(attribute.value));
    if (refused) element.removeAttribute(attribute.name);
  }
  if (isLink && element.hasAttribute("target")) element.setAttribute("rel", SAFE_REL);
}

function clean_children(parent: Node): void {
  for (const child of Array.from(parent.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) continue;
    if (child.nodeType !== Node.ELEMENT_NODE) {
      child.remove();
      continue;
    }
    const element = child as Element;
    const name = element.localName.toLowerCase();
    if (DROPPED_ELEMENTS.has(name)) {
      element.remove();
      continue;
    }
    clean_children(element);
    if (KEPT_ELEMENTS.has(name)) clean_attributes(element);
    else element.replaceWith(...Array.from(element.childNodes));
  }
}

let detached: Document | null = null;

/** The fragment parsed inside a detached document's template, where nothing loads or runs. */
function inert_fragment(html: string): HTMLTemplateElement {
  detached ??= new DOMParser().parseFromString("<!doctype html><body></body>", "text/html");
  const holder = detached.createElement("template");
  holder.innerHTML = html;
  return holder;
}

function sanitize_once(html: string): string {
  const holder = inert_fragment(html);
  clean_children(holder.content);
  return holder.innerHTML;
}

// Without a document model: the dangerous elements and event attributes by pattern.
const FALLBACK_PAIRED =
  /<(script|style|iframe|object|embed|form|img|svg)\b[^>]*>[\s\S]*?<\/\1\s*>/gi;
const FALLBACK_SINGLE = /<\/?(script|style|iframe|object|embed|form|img|svg)\b[^>]*>/gi;
const FALLBACK_EVENTS = /\s+on[a-z0-9_-]*\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/gi;

export function sanitize_html_by_pattern(html: string): string {
  return html
    .replace(FALLBACK_PAIRED, "")
    .replace(FALLBACK_SINGLE, "")
    .replace(FALLBACK_EVENTS, "");
}

const MAX_PASSES = 4;

export function sanitize_html(html: string): string {
  if (!html.includes("<")) return html;
  if (typeof DOMParser === "undefined") return sanitize_html_by_pattern(html);
  // Serialising and parsing again may build a different tree (nested foreign content); the
  // result is only trusted once another pass leaves it unchanged.
  let current = sanitize_once(html);
  for (let pass = 1; pass < MAX_PASSES; pass += 1) {
    const next = sanitize_once(current);
    if (next === current) return current;
    current = next;
  }
  // Never settled: keep only its text, escaped.
  return escape_html(inert_fragment(current).content.textContent ?? "");
}
