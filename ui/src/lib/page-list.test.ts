import { describe, expect, it } from "vitest";
import {
  favourite_pages,
  pages_by_id,
  with_added_page,
  with_removed_page,
  with_replaced_page,
  with_swapped_page,
} from "./page-list";
import { group_children, TOP_LEVEL, type PageGroups, type SortMode } from "./page-tree";
import { added, edited, made, pending, removed, test_page, type ListChange } from "./test-page";
import type { Page } from "./types";

const page = test_page;

// a ─ a1 ─ a1x        b ─ b1        c        orphan (its parent "gone" is not listed)
//   └ a2
function workspace(): Page[] {
  return [
    page("a", { sortOrder: 0, title: "Apple", createdAt: "2024-01-01" }),
    page("a1", { parentId: "a", sortOrder: 0, createdAt: "2024-01-02" }),
    page("a1x", { parentId: "a1", sortOrder: 0, createdAt: "2024-01-03" }),
    page("a2", { parentId: "a", sortOrder: 1, createdAt: "2024-01-04", isFavorite: true }),
    page("b", { sortOrder: 1, title: "banana", createdAt: "2024-01-05", updatedAt: "2024-03-01" }),
    page("b1", { parentId: "b", sortOrder: 0, createdAt: "2024-01-06" }),
    page("c", { sortOrder: 1, title: "cherry", createdAt: "2024-01-05", isFavorite: true }),
    page("orphan", { parentId: "gone", sortOrder: 2, createdAt: "2024-01-07" }),
  ];
}

const CHANGES: [string, ListChange[]][] = [
  ["a new top-level page", [added("new", { sortOrder: 3 })]],
  [
    "a new page tied with others on position",
    [added("new", { sortOrder: 1, createdAt: "2024-01-05" })],
  ],
  ["a new child of a page without children", [added("new", { parentId: "c" })]],
  ["a new child among others", [added("new", { parentId: "a", sortOrder: 1 })]],
  ["a rename", [edited("b", { title: "aardvark" })]],
  ["a save's new time", [edited("c", { updatedAt: "2025-01-01" })]],
  ["a page made a favourite", [edited("b1", { isFavorite: true })]],
  ["a favourite no more", [edited("a2", { isFavorite: false })]],
  ["a move into another page", [edited("b", { parentId: "a1x", sortOrder: 0 })]],
  ["a move of the last child out", [edited("b1", { parentId: null, sortOrder: 0 })]],
  ["a move to the end of its level", [edited("a", { sortOrder: 9 })]],
  ["a deleted page", [removed("a1x")]],
  ["a deleted page with children", [removed("a")]],
  ["the page an orphan waits for", [added("gone")]],
  ["a page added, then renamed and saved", [added("new"), edited("new", { title: "zebra" })]],
  ["a parent and its child added", [added("p", { sortOrder: 5 }), added("q", { parentId: "p" })]],
  [
    "a child added before its parent",
    [added("q", { parentId: "p" }), added("p", { sortOrder: 5 })],
  ],
  ["a page shown while being made, then made", [pending("pending:1"), made("pending:1", "new")]],
  [
    "a child shown while being made, then made",
    [pending("pending:1", { parentId: "a" }), made("pending:1", "new", { parentId: "a" })],
  ],
  ["a page shown while being made, not made", [pending("pending:1"), removed("pending:1")]],
  [
    "two pages shown while being made, made in turn",
    [
      pending("pending:1"),
      pending("pending:2"),
      made("pending:1", "new", { sortOrder: 3 }),
      made("pending:2", "p", { sortOrder: 4 }),
    ],
  ],
];

const MODES: SortMode[] = ["manual", "updated", "created", "titleAsc", "titleDesc"];

function levels_of(groups: PageGroups, pages: readonly Page[]) {
  const levels: Record<string, string[]> = {};
  for (const key of [TOP_LEVEL, ...pages.map((item) => item.id)]) {
    const level = groups.get(key);
    if (level !== undefined) levels[key] = level.map((item) => item.id);
  }
  return levels;
}

describe("page lists changed one page at a time", () => {
  it.each(CHANGES)("%s: what they derive equals what the whole list gives", (_name, steps) => {
    for (const mode of MODES) {
      const pinned = mode === "manual" ? [] : ["c", "new"];
      let pages = workspace();
      group_children(pages, mode, pinned);
      favourite_pages(pages);
      for (const step of steps) pages = step(pages);
      // A copy carries no changes: everything is derived from all its pages.
      const whole = [...pages];
      expect(levels_of(group_children(pages, mode, pinned), pages)).toEqual(
        levels_of(group_children(whole, mode, pinned), whole),
      );
      expect(favourite_pages(pages)).toEqual(whole.filter((item) => item.isFavorite));
      const byId = pages_by_id(pages);
      for (const [index, item] of whole.entries()) {
        expect(byId.get(item.id)).toBe(item);
        expect(byId.position(item.id)).toBe(index);
      }
    }
  });

  it("keeps the list when the change changes nothing", () => {
    const pages = workspace();
    expect(with_added_page(pages, page("a"))).toBe(pages);
    expect(with_replaced_page(pages, page("missing"))).toBe(pages);
    expect(with_removed_page(pages, "missing")).toBe(pages);
  });

  it("answers an older list with its own pages after a newer one took its index", () => {
    const pages = workspace();
    pages_by_id(pages);
    const renamed = with_replaced_page(pages, { ...(pages[0] as Page), title: "new" });
    const added = with_added_page(renamed, page("new"));
    expect(pages_by_id(added).get("a")?.title).toBe("new");
    expect(pages_by_id(pages).get("a")).toBe(pages[0]);
    expect(pages_by_id(pages).has("new")).toBe(false);
  });

  it("adding or saving a page among thousands reads a few pages, not every one", () => {
    let reads = 0;
    const counted = (id: string, fields: Partial<Page>): Page => {
      const item = page(id, fields);
      for (const key of ["id", "parentId", "sortOrder"] as const) {
        const value = item[key];
        Object.defineProperty(item, key, {
          enumerable: true,
          get: () => {
            reads += 1;
            return value;
          },
        });
      }
      return item;
    };
    let pages = Array.from({ length: 5000 }, (_, index) =>
      counted(`top-${index}`, { sortOrder: index % 7 }),
    );
    const pinned = ["top-10"];
    group_children(pages, "manual", pinned);
    favourite_pages(pages);
    const afterBuild = reads;
    expect(afterBuild).toBeGreaterThan(10_000);

    reads = 0;
    pages = with_added_page(pages, counted("new", { sortOrder: 3 }));
    const shown = group_children(pages, "manual", pinned);
    favourite_pages(pages);
    pages = with_replaced_page(pages, {
      ...(pages_by_id(pages).get("top-2500") as Page),
      updatedAt: "2025-01-01",
    });
    group_children(pages, "manual", pinned);
    expect(reads).toBeLessThan(200);
    expect(shown.get(TOP_LEVEL)).toHaveLength(5001);
  });

  it("puts a made page in the place of the page shown while it was made, reading few pages", () => {
    let reads = 0;
    const counted = (id: string, fields: Partial<Page> = {}): Page => {
      const item = page(id, fields);
      const value = item.id;
      Object.defineProperty(item, "id", {
        enumerable: true,
        get: () => ((reads += 1), value),
      });
      return item;
    };
    let pages = Array.from({ length: 5000 }, (_, index) => counted(`top-${index}`));
    pages = with_added_page(pages, page("pending:1", { sortOrder: Number.MAX_SAFE_INTEGER }));
    group_children(pages, "manual", []);
    reads = 0;
    const made = page("made", { sortOrder: 1 });
    pages = with_swapped_page(pages, "pending:1", made);
    const byId = pages_by_id(pages);
    expect([byId.position("made"), byId.has("pending:1"), byId.position("top-4999")]).toEqual([
      5000,
      false,
      4999,
    ]);
    expect(group_children(pages, "manual", []).get(TOP_LEVEL)?.at(-1)).toBe(made);
    expect(reads).toBeLessThan(100);
    // Made while the list was read again without it: added; already listed: the shown one goes.
    expect(with_swapped_page([page("a")], "pending:2", made).map((item) => item.id)).toEqual([
      "a",
      "made",
    ]);
    const listed = [page("a"), made, page("pending:3")];
    expect(with_swapped_page(listed, "pending:3", made)).toEqual([page("a"), made]);
  });
});
