import { describe, expect, it } from "vitest";
import { group_children } from "../lib/page-tree";
import { test_page } from "../lib/test-page";
import { touch_page } from "./use-page-session";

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
