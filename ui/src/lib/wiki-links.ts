// Wiki links ("[[title#heading|label]]") as the editor, its writer and the browser store read them.
import type { Page } from "./types";

/** The icon an import gives the page of each folder it reads. */
const FOLDER_ICON = "📁";

export function is_folder_page(page: Pick<Page, "icon">): boolean {
  return page.icon === FOLDER_ICON;
}

/** What "[[…]]" holds: the page's title (cut at the first "|", then at the first "#", trimmed, as
 * the back end reads it), the heading after that "#" and the label after the "|". A "#", "|" or "]"
 * of any part is written behind a backslash ("[[C\# 入门]]", "[[a\]\]b]]"); a backslash before
 * any other character is itself, and one that ends a part is followed by a space, which reading
 * trims. The back end's src/db/wiki_link.cpp holds the same rule. */
export interface WikiLinkParts {
  target: string;
  heading: string;
  label: string;
}

/** What a backslash escapes: "#", "|" and "]", but not a "]" of a closing "]]" without a third
 * "]" (earlier files wrote a title's last backslash as it is: "[[C:\dir\]]"). */
const ESCAPED = String.raw`(?:[#|]|\](?!\](?!\])))`;

/** "[[…]]" in text: up to the first "]]" whose "]" is not escaped, on one line. */
export const WIKI_LINK = new RegExp(
  String.raw`\[\[((?:\\${ESCAPED}|\\(?!${ESCAPED})|\](?!\])|[^\]\\\n])+)\]\]`,
  "g",
);

const ESCAPE = new RegExp(String.raw`\\(${ESCAPED})`, "y");

/** Where `mark` stands not behind a backslash. */
function unescaped_positions(text: string, mark: string): number[] {
  const at: number[] = [];
  for (let i = 0; i < text.length; i++) {
    ESCAPE.lastIndex = i;
    if (ESCAPE.test(text)) i++;
    else if (text[i] === mark) at.push(i);
  }
  return at;
}

function unescaped(text: string): string {
  return text.replace(new RegExp(String.raw`\\(${ESCAPED})`, "g"), "$1").trim();
}

/** The ways "[[…]]" may name a page, tried in order: the whole text, the text before "|", that
 * text cut at each later "#" from the last, then its parts cut at the first "#" (each wider one
 * only when a "|" or a "#" cut it). A whole title thus wins over the same text cut at "#"
 * ("[[Issue #42]]" reaches "Issue #42" before "Issue"). None when the title is blank. */
export function wiki_link_readings(inner: string): WikiLinkParts[] {
  const bar = unescaped_positions(inner, "|")[0] ?? -1;
  const named = bar < 0 ? inner : inner.slice(0, bar);
  const label = bar < 0 ? "" : unescaped(inner.slice(bar + 1));
  const hashes = unescaped_positions(named, "#");
  const cut_at = (at: number): WikiLinkParts => ({
    target: unescaped(named.slice(0, at)),
    heading: unescaped(named.slice(at + 1)),
    label,
  });
  const title = hashes[0] === undefined ? null : cut_at(hashes[0]);
  const readings: WikiLinkParts[] = [];
  if (bar >= 0) readings.push({ target: unescaped(inner), heading: "", label: "" });
  if (title !== null) readings.push({ target: unescaped(named), heading: "", label });
  for (const at of hashes.slice(1).reverse()) readings.push(cut_at(at));
  readings.push(title ?? { target: unescaped(named), heading: "", label });
  const last = readings[readings.length - 1];
  if (last === undefined || last.target === "") return [];
  return readings.filter((reading) => reading.target !== "");
}

/** The first reading of "[[…]]" that `find` knows a page for, with that page. */
export function resolve_wiki_link<T>(
  inner: string,
  find: (title: string) => T | undefined,
): { page: T; parts: WikiLinkParts } | undefined {
  for (const parts of wiki_link_readings(inner)) {
    const page = find(parts.target);
    if (page !== undefined) return { page, parts };
  }
  return undefined;
}

/** A title, heading or label written so that wiki_link_readings reads it back. */
function escape_wiki_text(text: string): string {
  const escaped = text.replace(/[#|\]]/g, "\\$&");
  // A last backslash would escape the mark after it; the space is trimmed on reading.
  return escaped.endsWith("\\") ? `${escaped} ` : escaped;
}

/** A wiki link written back: the label only where it says something other than the target. */
export function wiki_link_text({ target, heading, label }: WikiLinkParts): string {
  const labelled = label !== "" && label.toLowerCase() !== target.toLowerCase();
  const after = heading === "" ? "" : `#${escape_wiki_text(heading)}`;
  return `[[${escape_wiki_text(target)}${after}${labelled ? `|${escape_wiki_text(label)}` : ""}]]`;
}

/** The first page not in the trash that `matches`, a note before a folder page of an import. */
export function find_linked_page<T extends Pick<Page, "icon" | "isTrashed">>(
  pages: readonly T[],
  matches: (page: T) => boolean,
): T | undefined {
  let folder: T | undefined;
  for (const page of pages) {
    if (page.isTrashed || !matches(page)) continue;
    if (!is_folder_page(page)) return page;
    folder ??= page;
  }
  return folder;
}
