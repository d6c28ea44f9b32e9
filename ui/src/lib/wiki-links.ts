// Wiki links ("[[title#heading|label]]") as the editor, its writer and the browser store read them.
import type { Page } from "./types";

/** The icon an import gives the page of each folder it reads. */
const FOLDER_ICON = "📁";

export function is_folder_page(page: Pick<Page, "icon">): boolean {
  return page.icon === FOLDER_ICON;
}

/** What "[[…]]" holds: the page's title (cut at the first "|", then at the first "#", trimmed, as
 * the back end reads it), the heading after that "#" and the label after the "|". */
export interface WikiLinkParts {
  target: string;
  heading: string;
  label: string;
}

export function wiki_link_parts(inner: string): WikiLinkParts {
  const bar = inner.indexOf("|");
  const named = bar < 0 ? inner : inner.slice(0, bar);
  const hash = named.indexOf("#");
  return {
    target: (hash < 0 ? named : named.slice(0, hash)).trim(),
    heading: hash < 0 ? "" : named.slice(hash + 1).trim(),
    label: bar < 0 ? "" : inner.slice(bar + 1).trim(),
  };
}

/** A wiki link written back: the label only where it says something other than the target. */
export function wiki_link_text({ target, heading, label }: WikiLinkParts): string {
  const labelled = label !== "" && label.toLowerCase() !== target.toLowerCase();
  return `[[${target}${heading === "" ? "" : `#${heading}`}${labelled ? `|${label}` : ""}]]`;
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
