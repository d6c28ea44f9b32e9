import { describe, expect, it } from "vitest";
import type { DbRow } from "../lib/commands/database";
import type { Page } from "../lib/types";
import { linked_page } from "./use-database";

function page(id: string, isTrashed = false): Page {
  return {
    id,
    parentId: null,
    title: id,
    icon: "",
    cover: null,
    pageType: "doc",
    isFavorite: false,
    isTrashed,
    sortOrder: 0,
    createdAt: "",
    updatedAt: "",
  };
}

function row(linkedPageId: string | null): DbRow {
  return {
    id: "r",
    pageId: "t",
    cells: {},
    linkedPageId,
    sortOrder: 0,
    createdAt: "",
    updatedAt: "",
  };
}

describe("linked_page", () => {
  it("finds a record's page in the list it is given, never one in the trash", () => {
    const live = [page("a"), page("b", true)];
    expect(linked_page(live, row("a"))?.id).toBe("a");
    expect(linked_page(live, row("b"))).toBeNull();
    expect(linked_page(live, row("gone"))).toBeNull();
    expect(linked_page(live, row(null))).toBeNull();
    // A later list (the page trashed, another restored) answers for itself.
    const later = [page("a", true), page("b")];
    expect(linked_page(later, row("a"))).toBeNull();
    expect(linked_page(later, row("b"))?.id).toBe("b");
    expect(linked_page(live, row("a"))?.id).toBe("a");
  });
});
