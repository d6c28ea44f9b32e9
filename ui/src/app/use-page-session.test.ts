import { describe, expect, it } from "vitest";
import { group_children } from "../lib/page-tree";
import { test_page } from "../lib/test-page";
import type { Block } from "../lib/types";
import { save_items, touch_page } from "./use-page-session";

const LISTED = Date.parse("2024-01-01T00:00:00+00:00");

describe("touch_page", () => {
  const pages = [test_page("a"), test_page("b"), test_page("c")];

  it.each([
    ["within 10 s of the listed time", "b", LISTED + 9_000],
    ["for a page the list does not hold", "missing", LISTED + 60_000],
  ])("keeps the list %s", (_name, id, now) => {
    expect(touch_page(pages, id, now)).toBe(pages);
  });

  it("moves one page's time and leaves the others, and the tree regroups only that page", () => {
    const groups = group_children(pages, "updated", []);
    const touched = touch_page(pages, "b", LISTED + 60_000);
    expect(touched[0]).toBe(pages[0]);
    expect(touched[2]).toBe(pages[2]);
    expect(touched[1]?.updatedAt).toBe(new Date(LISTED + 60_000).toISOString());
    const regrouped = group_children(touched, "updated", []);
    expect(regrouped.changes_since(groups)).toEqual([
      { before: pages[1], after: touched[1], index: 1 },
    ]);
    expect(regrouped.get("")?.map((page) => page.id)).toEqual(["b", "a", "c"]);
  });
});

describe("save_items", () => {
  const block = (id: string, content = `text ${id}`): Block => ({
    id,
    pageId: "p",
    blockType: "paragraph",
    content,
    plainText: content,
    sortOrder: 0,
    createdAt: "2024-01-01T00:00:00+00:00",
    updatedAt: "2024-01-01T00:00:00+00:00",
    props: {},
  });

  it("keeps the item of a block that is the same object in the same place", () => {
    const [a, b, c] = [block("a"), block("b"), block("c")];
    const first = save_items([a, b, c]);
    expect(first.every((item) => Object.isFrozen(item))).toBe(true);
    const edited = [a, block("b", "typed"), c];
    const second = save_items(edited);
    expect(second[0]).toBe(first[0]);
    expect(second[2]).toBe(first[2]);
    expect(second[1]).not.toBe(first[1]);
    expect(second[1]).toEqual({ ...first[1], content: "typed", plainText: "typed" });
  });

  it("makes new items for blocks that moved or were changed in place", () => {
    const [a, b] = [block("a"), block("b")];
    const blocks = [a, b];
    const first = save_items(blocks);
    const moved = save_items([b, a]);
    expect(moved.map((item) => [item.id, item.sortOrder])).toEqual([
      ["b", 0],
      ["a", 1],
    ]);
    a.content = "changed in place";
    const [again] = save_items(blocks);
    expect(again).not.toBe(first[0]);
    expect(again?.content).toBe("changed in place");
  });
});
