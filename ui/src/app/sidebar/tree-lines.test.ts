import { describe, expect, it, vi } from "vitest";
import { with_added_page, with_swapped_page } from "../../lib/page-list";
import { group_children, type SortMode } from "../../lib/page-tree";
import {
  added,
  edited,
  made,
  pending,
  removed,
  test_page,
  type ListChange,
} from "../../lib/test-page";
import type { Page } from "../../lib/types";
import { next_lines, row_of, visible_lines, type TreeLine } from "./tree-lines";

// a ─ a1 ─ a1x        b ─ b1        c
//   └ a2
function workspace(): Page[] {
  return [
    test_page("a", { sortOrder: 0 }),
    test_page("a1", { parentId: "a", sortOrder: 0 }),
    test_page("a1x", { parentId: "a1", sortOrder: 0 }),
    test_page("a2", { parentId: "a", sortOrder: 1 }),
    test_page("b", { sortOrder: 1 }),
    test_page("b1", { parentId: "b", sortOrder: 0 }),
    test_page("c", { sortOrder: 2 }),
  ];
}

const shape = (lines: readonly TreeLine[]) =>
  lines.map(
    (line) =>
      `${line.page.id}:${line.page.title}:${line.depth}${line.hasChildren ? "" : "."}${line.open ? "+" : ""}`,
  );

/** 5,000 top-level pages and their rows, none expanded. */
function thousands_of_top_level_pages() {
  const pages = Array.from({ length: 5000 }, (_, index) =>
    test_page(`top-${index}`, { sortOrder: index }),
  );
  const groups = group_children(pages, "manual", []);
  const expanded = new Set<string>();
  return {
    pages,
    expanded,
    previous: { groups, expanded, lines: visible_lines(groups, expanded) },
  };
}

const SAVED = "2024-03-01T00:00:00+00:00";

describe("the tree's rows after a page changes", () => {
  it.each<[string, string[], ListChange[], SortMode?]>([
    ["a new top-level page", ["a"], [added("new", { sortOrder: 5 })]],
    ["a new page between two", [], [added("new", { sortOrder: 1 })]],
    ["a new first child of an expanded page", ["c"], [added("new", { parentId: "c" })]],
    ["a new first child of a closed page", [], [added("new", { parentId: "c" })]],
    ["a new child under a closed parent", ["a1"], [added("new", { parentId: "a1" })]],
    ["a new child among shown ones", ["a", "a1"], [added("new", { parentId: "a", sortOrder: 1 })]],
    ["a rename", ["a"], [edited("a1", { title: "renamed" })]],
    ["a moved open subtree", ["a", "a1", "b"], [edited("a1", { parentId: "b", sortOrder: 1 })]],
    ["the last child moved out", ["b"], [edited("b1", { parentId: null, sortOrder: 9 })]],
    ["a page moved into a closed one", ["a"], [edited("c", { parentId: "a1" })]],
    ["a leaf deleted", ["a", "a1"], [removed("a1x")]],
    ["a page deleted with its children", ["a"], [removed("a")]],
    [
      "a parent and child added",
      ["p"],
      [added("p", { sortOrder: 5 }), added("q", { parentId: "p" })],
    ],
    ["a child and then its parent added", ["p"], [added("q", { parentId: "p" }), added("p")]],
    ["a saved child", ["a"], [edited("a2", { updatedAt: SAVED })]],
    [
      "a page saved twice",
      [],
      [edited("b", { updatedAt: SAVED }), edited("b", { title: "again" })],
    ],
    [
      "a renamed page beside a new sibling",
      ["a"],
      [added("new", { parentId: "a", sortOrder: 0 }), edited("a2", { title: "renamed" })],
    ],
    [
      "a saved page in a tree ordered by update",
      ["a"],
      [edited("a2", { updatedAt: SAVED })],
      "updated",
    ],
    ["a renamed page in a tree ordered by title", [], [edited("a", { title: "z" })], "titleAsc"],
    ["a page shown while being made", [], [pending("pending:1")]],
    ["a page made after it was shown", ["a"], [pending("pending:1"), made("pending:1", "new")]],
    [
      "a child made after it was shown",
      ["a"],
      [pending("pending:1", { parentId: "a" }), made("pending:1", "new", { parentId: "a" })],
    ],
    ["a page shown while being made, not made", [], [pending("pending:1"), removed("pending:1")]],
  ])("%s shows what a walk of the tree shows", (_name, open, steps, mode = "manual") => {
    let pages = workspace();
    const expanded = new Set(open);
    const groups = group_children(pages, mode, []);
    const previous = { groups, expanded, lines: visible_lines(groups, expanded) };
    const before = shape(previous.lines);
    for (const step of steps) pages = step(pages);
    const patched = next_lines(previous, group_children(pages, mode, []), expanded);
    const whole = [...pages];
    expect(shape(patched)).toEqual(shape(visible_lines(group_children(whole, mode, []), expanded)));
    expect(shape(previous.lines)).toEqual(before);
  });

  it("keeps the rows for a save among thousands of top-level pages, and replaces a renamed page's row, reading few rows", () => {
    const { expanded, previous, pages } = thousands_of_top_level_pages();
    let reads = 0;
    for (const line of previous.lines) {
      const { page } = line;
      Object.defineProperty(line, "page", { get: () => ((reads += 1), page) });
    }
    const saved = edited("top-4000", { updatedAt: SAVED })(pages);
    const savedGroups = group_children(saved, "manual", []);
    expect(next_lines(previous, savedGroups, expanded)).toBe(previous.lines);
    const renamed = edited("top-4000", { title: "renamed" })(saved);
    const lines = next_lines(
      { groups: savedGroups, expanded, lines: previous.lines },
      group_children(renamed, "manual", []),
      expanded,
    );
    expect(reads).toBeLessThan(10);
    expect(lines).toHaveLength(5000);
    expect(lines[4000]?.page).toBe(renamed[4000]);
    expect(lines[3999]).toBe(previous.lines[3999]);
    expect(lines[4001]).toBe(previous.lines[4001]);
  });

  it("adds a page among thousands of top-level pages without walking them", () => {
    const { expanded, previous, ...start } = thousands_of_top_level_pages();
    const pages = with_added_page(start.pages, test_page("new", { sortOrder: 2500 }));
    const next = group_children(pages, "manual", []);
    const lookups = vi.spyOn(next, "get");
    const lines = next_lines(previous, next, expanded);
    expect(lookups.mock.calls.length).toBeLessThan(5);
    expect(lines).toHaveLength(5001);
    expect(lines[2501]?.page.id).toBe("new");
    expect(lines[2500]).toBe(previous.lines[2500]);
    expect(lines[4000]).toBe(previous.lines[3999]);
  });

  it("keeps the rows, uncopied, when the changed pages are under a closed page", () => {
    let pages = workspace();
    const expanded = new Set(["b"]);
    const groups = group_children(pages, "manual", []);
    const previous = { groups, expanded, lines: visible_lines(groups, expanded) };
    pages = added("new", { parentId: "a1" })(pages);
    pages = edited("a1x", { title: "renamed" })(pages);
    expect(next_lines(previous, group_children(pages, "manual", []), expanded)).toBe(
      previous.lines,
    );
  });

  it("finds an added page's row where the patch put it, without reading the rows before it", () => {
    const { expanded, previous, ...start } = thousands_of_top_level_pages();
    let pages = with_added_page(start.pages, test_page("first", { sortOrder: 4000 }));
    pages = with_added_page(pages, test_page("second", { sortOrder: 1000 }));
    const lines = next_lines(previous, group_children(pages, "manual", []), expanded);
    let reads = 0;
    for (const line of lines) {
      const { page } = line;
      Object.defineProperty(line, "page", { get: () => ((reads += 1), page) });
    }
    expect([row_of(lines, "first"), row_of(lines, "second")]).toEqual([4002, 1001]);
    expect(reads).toBeLessThan(5);
    // Any other row is still found, from the top.
    expect(row_of(lines, "top-10")).toBe(10);
    expect(row_of(lines, "missing")).toBe(-1);
  });

  it("puts a made page's row in the place of the row shown while it was made, reading few rows", () => {
    const { expanded, previous, ...start } = thousands_of_top_level_pages();
    const shown = with_added_page(start.pages, test_page("pending:1", { sortOrder: 9999 }));
    const shownGroups = group_children(shown, "manual", []);
    const shownLines = next_lines(previous, shownGroups, expanded);
    let reads = 0;
    for (const line of shownLines) {
      const { page } = line;
      Object.defineProperty(line, "page", { get: () => ((reads += 1), page) });
    }
    const pages = with_swapped_page(shown, "pending:1", test_page("made", { sortOrder: 5000 }));
    const lines = next_lines(
      { groups: shownGroups, expanded, lines: shownLines },
      group_children(pages, "manual", []),
      expanded,
    );
    expect(reads).toBeLessThan(10);
    expect(lines).toHaveLength(5001);
    expect(lines[5000]?.page.id).toBe("made");
    expect(row_of(lines, "made")).toBe(5000);
  });
});
