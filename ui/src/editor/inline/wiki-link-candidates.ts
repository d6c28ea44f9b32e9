// The pages the page-link picker offers for a query.
import type { Page } from "../../lib/types";
import { UNTITLED } from "./page-link";

export interface WikiLinkCandidates {
  pages: Page[];
  /** The title of the sub-page the picker offers to create, or null. */
  create: string | null;
}

const title_of = (page: Page) => (page.title.trim() === "" ? UNTITLED : page.title);

export function wiki_link_candidates(
  pages: readonly Page[],
  query: string,
  currentPageId: string,
  canCreate: boolean,
): WikiLinkCandidates {
  const wanted = query.trim().toLowerCase();
  const found = pages.filter((page) => {
    if (page.isTrashed) return false;
    if (wanted === "") return page.id !== currentPageId;
    return title_of(page).toLowerCase().includes(wanted);
  });
  const rank = (page: Page) => (page.id === currentPageId ? 2 : page.isFavorite ? 0 : 1);
  const newer = (a: Page, b: Page) =>
    a.updatedAt === b.updatedAt ? 0 : a.updatedAt > b.updatedAt ? -1 : 1;
  found.sort((a, b) => rank(a) - rank(b) || newer(a, b));
  const taken = found.some((page) => page.title.trim().toLowerCase() === wanted);
  return { pages: found, create: canCreate && wanted !== "" && !taken ? query.trim() : null };
}
