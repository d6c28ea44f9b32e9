// A page record for unit tests: a top-level document with fixed dates, changed by `fields`.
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
