import { describe, expect, it } from "vitest";
import { filter_slash_items, group_slash_items, slash_menu_position } from "./slash-catalogue";
import { action_menu_position } from "../core/action-menu";

const types = (query: string, subpages = true) =>
  filter_slash_items(query, subpages).map((entry) => entry.type);

describe("slash filtering", () => {
  it.each([
    ["", 20],
    ["  ", 20],
  ])("%j shows every entry", (query, count) => expect(types(query)).toHaveLength(count));

  it.each([
    ["/tab → table by keyword", "TAB", ["table"]],
    ["代码 → code by label", "代码", ["code"]],
    ["fujian → file by keyword", "fujian", ["file"]],
    ["## → heading2 by keyword", "##", ["heading2", "heading3"]],
  ])("%s", (_name, query, expected) => expect(types(query)).toEqual(expected));

  it("leaves out sub-pages when they cannot be created", () => {
    expect(types("", false)).not.toContain("subpage");
    expect(types("page", false)).toEqual([]);
  });

  it("groups in the order of each group's first entry", () => {
    const groups = group_slash_items(filter_slash_items("", true)).map(([group]) => group);
    expect(groups).toEqual(["基础块", "列表与折叠", "标注与结构", "媒体与公式", "页面联动"]);
  });
});

describe("menu placement", () => {
  const viewport = { width: 1000, height: 800 };

  it.each([
    ["below the caret", { x: 100, y: 100, bottom: 120 }, { x: 100, y: 126 }],
    ["kept off the right edge", { x: 900, y: 100, bottom: 120 }, { x: 644, y: 126 }],
    ["kept off the left edge", { x: 2, y: 100, bottom: 120 }, { x: 12, y: 126 }],
    ["above when no room below", { x: 100, y: 700, bottom: 720 }, { x: 100, y: 338 }],
    [
      "below, clamped, when no room above either",
      { x: 100, y: 300, bottom: 700 },
      { x: 100, y: 660 },
    ],
  ])("slash menu %s", (_name, anchor, expected) =>
    expect(slash_menu_position(anchor, viewport)).toEqual(expected),
  );

  it.each([
    ["at the anchor", { left: 100, top: 100 }, { left: 100, top: 100 }],
    ["pulled in from the right", { left: 900, top: 100 }, { left: 598, top: 100 }],
    ["moved up near the bottom", { left: 100, top: 500 }, { left: 100, top: 300 }],
  ])("action menu %s", (_name, anchor, expected) =>
    expect(action_menu_position(anchor, 1000, 800)).toEqual(expected),
  );
});
