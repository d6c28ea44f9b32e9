import { describe, expect, it } from "vitest";
import {
  ancestor_ids,
  group_children,
  plan_move,
  sort_siblings,
  TOP_LEVEL,
  type SortMode,
} from "./page-tree";
import { test_page } from "./test-page";

const page = test_page;

const level = [
  page("a", { title: "第10章", sortOrder: 2, createdAt: "2024-01-03", updatedAt: "2024-02-01" }),
  page("b", { title: "第2章", sortOrder: 1, createdAt: "2024-01-02", updatedAt: "2024-03-01" }),
  page("c", { title: "apple", sortOrder: 1, createdAt: "2024-01-01", updatedAt: "2024-01-01" }),
  page("d", { title: "Banana", sortOrder: 0, createdAt: "2024-01-04", updatedAt: "2024-01-15" }),
];

describe("sort_siblings", () => {
  it.each<[SortMode, string[], string[]]>([
    ["manual", [], ["d", "c", "b", "a"]],
    ["updated", [], ["b", "a", "d", "c"]],
    ["created", [], ["d", "a", "b", "c"]],
    ["titleAsc", [], ["b", "a", "c", "d"]],
    ["titleDesc", [], ["d", "c", "a", "b"]],
    ["manual", ["a", "c"], ["a", "c", "d", "b"]],
    ["titleAsc", ["c"], ["c", "b", "a", "d"]],
    ["updated", ["c", "d"], ["c", "d", "b", "a"]],
  ])("%s with pins %j", (mode, pinned, expected) => {
    expect(sort_siblings(level, mode, pinned).map((item) => item.id)).toEqual(expected);
  });

  it("breaks ties of a mode by position, then creation time", () => {
    const same = [
      page("x", { title: "Same", sortOrder: 5 }),
      page("y", { title: "same", sortOrder: 1, createdAt: "2024-05-01" }),
      page("z", { title: "SAME", sortOrder: 1, createdAt: "2024-04-01" }),
    ];
    expect(sort_siblings(same, "titleAsc", []).map((item) => item.id)).toEqual(["z", "y", "x"]);
  });
});

describe("group_children", () => {
  it("shows a page whose parent is not listed at the top level", () => {
    const groups = group_children(
      [page("root"), page("child", { parentId: "root" }), page("orphan", { parentId: "gone" })],
      "manual",
      [],
    );
    expect(groups.get(TOP_LEVEL)?.map((item) => item.id)).toEqual(["root", "orphan"]);
    expect(groups.get("root")?.map((item) => item.id)).toEqual(["child"]);
  });
});

describe("plan_move", () => {
  const pages = [
    page("p1", { sortOrder: 0 }),
    page("p2", { sortOrder: 1 }),
    page("p3", { sortOrder: 2 }),
    page("c1", { parentId: "p1", sortOrder: 0 }),
    page("g1", { parentId: "c1", sortOrder: 0 }),
  ];
  const shown = group_children(pages, "manual", []);

  it.each([
    ["before a sibling", "p3", "p1", "before", null, ["p3", "p1", "p2"]],
    ["after a sibling", "p1", "p2", "after", null, ["p2", "p1", "p3"]],
    ["inside a page, last", "p2", "c1", "inside", "c1", ["g1", "p2"]],
    ["out of a parent", "c1", "p3", "after", null, ["p1", "p2", "p3", "c1"]],
  ] as const)("%s", (_name, moved, target, place, parentId, order) => {
    expect(plan_move(pages, shown, moved, target, place)).toEqual({ parentId, order });
  });

  it.each([
    ["onto itself", "p1", "p1"],
    ["into its child", "p1", "c1"],
    ["into its grandchild", "p1", "g1"],
  ])("refuses a drop %s", (_name, moved, target) => {
    expect(plan_move(pages, shown, moved, target, "inside")).toBeNull();
  });
});

describe("ancestor_ids", () => {
  it("reads the list once, however many pages are opened from it", () => {
    const pages = [
      page("root"),
      page("child", { parentId: "root" }),
      page("grandchild", { parentId: "child" }),
      page("loop-a", { parentId: "loop-b" }),
      page("loop-b", { parentId: "loop-a" }),
    ];
    let reads = 0;
    const counted = new Proxy(pages, {
      get(target, key, receiver) {
        if (typeof key === "string" && /^\d+$/.test(key)) reads += 1;
        return Reflect.get(target, key, receiver) as unknown;
      },
    });
    expect(ancestor_ids(counted, "grandchild")).toEqual(["root", "child"]);
    const afterFirst = reads;
    expect(ancestor_ids(counted, "child")).toEqual(["root"]);
    expect(ancestor_ids(counted, "loop-a")).toEqual(["loop-b"]);
    expect(ancestor_ids(counted, "missing")).toEqual([]);
    expect(reads).toBe(afterFirst);
  });
});
