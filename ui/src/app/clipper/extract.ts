// Picks the article out of a fetched web page. The page is parsed inert (DOMParser) and never
// put into the live document: its attributes (onerror, …) would run with this window's rights.

export const NO_ARTICLE = "没有找到正文，可能需要登录或是动态加载的网页";

const REMOVED =
  "script, style, noscript, iframe, form, nav, footer, aside, button, input, select, textarea, svg, canvas";
const NOISE =
  /comment|footer|foot|nav|menu|sidebar|side-bar|banner|advert|\bads?\b|share|social|related|recommend|subscribe|newsletter|popup|modal|cookie|breadcrumb|pagination|toolbar|header-nav/i;
const CONTENT = /article|content|post|entry|main|body|text|story|blog|rich_media/i;
const LAZY_SOURCES = ["data-src", "data-original", "data-actualsrc"];
const MIN_TEXT = 140;
const PARAGRAPH_BONUS = 40;
const ARTICLE_FACTOR = 1.25;
const CONTENT_FACTOR = 1.15;

export interface ClippedArticle {
  title: string;
  html: string;
  byline: string;
  siteName: string;
}

/** This machine by name or number, with an optional port and path. */
const LOOPBACK = /^(?:localhost|127(?:\.\d{1,3}){3}|\[::1\])(?::\d+)?(?:[/?#]|$)/i;

/**
 * The typed address with a scheme in front when it names no http or https one: "https://", but
 * "http://" for this machine, whose servers (a preview, a local wiki) seldom speak TLS.
 */
export function clip_address(typed: string): string {
  const address = typed.trim();
  if (/^https?:\/\//i.test(address)) return address;
  return `${LOOPBACK.test(address) ? "http" : "https"}://${address}`;
}

function collapsed(text: string | null): string {
  return (text ?? "").replace(/\s+/g, " ").trim();
}

function meta(document: Document, ...names: string[]): string {
  for (const name of names) {
    for (const attribute of ["property", "name"]) {
      const content = document
        .querySelector(`meta[${attribute}="${name}"]`)
        ?.getAttribute("content")
        ?.trim();
      if (content) return content;
    }
  }
  return "";
}

function absolute(value: string, base: string): string {
  try {
    return new URL(value, base).href;
  } catch {
    return value;
  }
}

function host_name(address: string): string {
  try {
    return new URL(address).hostname.replace(/^www\./, "");
  } catch {
    return address;
  }
}

function class_and_id(element: Element): string {
  return `${element.getAttribute("class") ?? ""} ${element.id}`;
}

function score(candidate: Element): number {
  const text = collapsed(candidate.textContent);
  if (text.length < MIN_TEXT) return -1;
  let linked = 0;
  for (const link of candidate.querySelectorAll("a")) linked += collapsed(link.textContent).length;
  const paragraphs = candidate.querySelectorAll("p").length;
  let value = text.length * (1 - linked / text.length) + PARAGRAPH_BONUS * paragraphs;
  const tag = candidate.tagName.toLowerCase();
  if (tag === "article" || tag === "main") value *= ARTICLE_FACTOR;
  if (CONTENT.test(class_and_id(candidate))) value *= CONTENT_FACTOR;
  return value;
}

function main_content(document: Document): Element {
  const candidates = new Set<Element>(document.querySelectorAll('article, main, [role="main"]'));
  for (const paragraph of document.querySelectorAll("p")) {
    const parent = paragraph.parentElement;
    if (parent !== null) candidates.add(parent);
    if (parent?.parentElement) candidates.add(parent.parentElement);
  }
  let best: Element = document.body;
  let bestScore = -1;
  for (const candidate of candidates) {
    const value = score(candidate);
    if (value > bestScore) {
      best = candidate;
      bestScore = value;
    }
  }
  return best;
}

/** The article of a fetched page: its title, inner HTML, byline and site name. */
export function extract_article(html: string, address: string): ClippedArticle {
  const document = new DOMParser().parseFromString(html, "text/html");
  for (const image of document.querySelectorAll("img")) {
    const lazy = LAZY_SOURCES.map((name) => image.getAttribute(name)).find((value) => value);
    if (lazy) image.setAttribute("src", lazy);
    const source = image.getAttribute("src");
    if (source !== null) image.setAttribute("src", absolute(source, address));
  }
  for (const link of document.querySelectorAll("a[href]")) {
    link.setAttribute("href", absolute(link.getAttribute("href") ?? "", address));
  }
  const title =
    meta(document, "og:title", "twitter:title") ||
    collapsed(document.querySelector("h1")?.textContent ?? "") ||
    document.title.trim() ||
    address;
  const siteName = meta(document, "og:site_name", "application-name") || host_name(address);
  const byline = meta(document, "author", "article:author");

  for (const element of document.querySelectorAll(REMOVED)) element.remove();
  for (const element of document.querySelectorAll("[class], [id]")) {
    const tag = element.tagName.toLowerCase();
    if (tag === "body" || tag === "article") continue;
    const names = class_and_id(element);
    if (NOISE.test(names) && !CONTENT.test(names)) element.remove();
  }
  for (const element of document.querySelectorAll('[hidden], [aria-hidden="true"]')) {
    element.remove();
  }

  const winner = main_content(document);
  const heading = winner.querySelector("h1");
  if (heading !== null && heading.textContent === title) heading.remove();
  return { title, html: winner.innerHTML, byline, siteName };
}

/**
 * The article as Markdown; an empty answer means the page had none. The Markdown rules load here,
 * on the first clip, so they stay out of the window's start.
 */
export async function article_markdown(article: ClippedArticle): Promise<string> {
  const { html_clipboard_to_markdown } = await import("../../editor/markdown");
  return html_clipboard_to_markdown(article.html);
}
