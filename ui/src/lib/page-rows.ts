// The page list in rows, as `list_pages` answers when asked `PAGE_ROWS` (both runtimes): each
// page an array of its values in the order below, flags as 0 or 1. The same list in about two
// thirds of the bytes; the start waits for it, megabytes in a large workspace.
import type { Page } from "./types";

export type PageRow = [
  id: string,
  parentId: string | null,
  title: string,
  icon: string,
  cover: string | null,
  pageType: string,
  isFavorite: 0 | 1,
  isTrashed: 0 | 1,
  sortOrder: number,
  createdAt: string,
  updatedAt: string,
];

/** The arguments that ask `list_pages` for rows (src/start-reads.ts asks with the same). */
export const PAGE_ROWS = { form: "rows" } as const;

export function pages_from_rows(rows: PageRow[]): Page[] {
  return rows.map((row) => ({
    id: row[0],
    parentId: row[1],
    title: row[2],
    icon: row[3],
    cover: row[4],
    pageType: row[5],
    isFavorite: row[6] === 1,
    isTrashed: row[7] === 1,
    sortOrder: row[8],
    createdAt: row[9],
    updatedAt: row[10],
  }));
}

export function page_rows(pages: Page[]): PageRow[] {
  return pages.map((page) => [
    page.id,
    page.parentId,
    page.title,
    page.icon,
    page.cover,
    page.pageType,
    page.isFavorite ? 1 : 0,
    page.isTrashed ? 1 : 0,
    page.sortOrder,
    page.createdAt,
    page.updatedAt,
  ]);
}
