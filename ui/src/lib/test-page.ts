// A page record for unit tests (a top-level document with fixed dates, changed by `fields`), and
// changes of a page list.
import {
  pages_by_id,
  with_added_page,
  with_removed_page,
  with_replaced_page,
  with_swapped_page,
} from "./page-list";
import type { Page } from "./types";

export function test_page(id: string, fields: Partial<Page> = {}): Page {
  return {
    id,
    parentId: null,
    title: id,
    icon: "📄",
    cover: null,
    pageType: "doc",
    isFavorite: false,
    isTrashed: false,
    sortOrder: 0,
    createdAt: "2024-01-01T00:00:00+00:00",
    updatedAt: "2024-01-01T00:00:00+00:00",
    ...fields,
  };
}

/** A change of a page list, as a test applies it. */
export type ListChange = (pages: Page[]) => Page[];

/** Adds a page created after the test pages. */
export const added =
  (id: string, fields: Partial<Page> = {}): ListChange =>
  (pages) =>
    with_added_page(pages, test_page(id, { createdAt: "2024-02-01", ...fields }));

/** Changes fields of a listed page. */
export const edited =
  (id: string, fields: Partial<Page>): ListChange =>
  (pages) =>
    with_replaced_page(pages, { ...(pages_by_id(pages).get(id) as Page), ...fields });

/** Removes a listed page. */
export const removed =
  (id: string): ListChange =>
  (pages) =>
    with_removed_page(pages, id);

/** Shows a page being made: last among its siblings, under a pending id. */
export const pending = (id: string, fields: Partial<Page> = {}): ListChange =>
  added(id, { sortOrder: Number.MAX_SAFE_INTEGER, ...fields });

/** Replaces the page being made under `id` by the page `madeId` the back end made of it. */
export const made =
  (id: string, madeId: string, fields: Partial<Page> = {}): ListChange =>
  (pages) =>
    with_swapped_page(pages, id, test_page(madeId, { createdAt: "2024-02-01", ...fields }));
