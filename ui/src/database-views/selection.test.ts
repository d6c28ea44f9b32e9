import { describe, expect, it } from "vitest";
import type { DbRow } from "../lib/commands/database";
import { column, row, STATUS_OPTIONS } from "./fixtures.test-util";
import { passes, select_rows, type FilterRule, type SortRule } from "./selection";

const status = column("status", STATUS_OPTIONS);
const tags = column("multi_select", [{ id: "t1", label: "Red", color: "red" }]);
const COLUMNS = [
  column("title"),
  status,
  tags,
  column("number"),
  column("checkbox"),
  column("date"),
];

const rule = (colId: string, operator: FilterRule["operator"], value = ""): FilterRule => ({
  id: "f",
  colId,
  operator,
  value,
});

describe("filters", () => {
  it.each([
    ["equals 5 matches 5", rule("number", "equals", "5"), { number: 5 }, true],
    ["equals 5 matches 5.0", rule("number", "equals", "5"), { number: "5.0" }, true],
    ["equals 5 misses 50", rule("number", "equals", "5"), { number: 50 }, false],
    ["equals with no value passes", rule("number", "equals", " "), {}, true],
    ["equals a status label", rule("status", "equals", "已完成"), { status: "status_done" }, true],
    ["equals a status id", rule("status", "equals", "STATUS_DONE"), { status: "已完成" }, true],
    ["equals a loose value", rule("status", "equals", "odd"), { status: "Odd" }, true],
    ["equals a tag", rule("multi_select", "equals", "red"), { multi_select: ["t1"] }, true],
    ["equals text ignoring case", rule("title", "equals", " ABC "), { title: "abc" }, true],
    ["contains a label", rule("status", "contains", "完成"), { status: "status_done" }, true],
    ["contains on a checkbox", rule("checkbox", "contains", "已勾选"), { checkbox: 1 }, true],
    ["contains misses", rule("title", "contains", "x"), { title: "abc" }, false],
    ["checked", rule("checkbox", "checked"), { checkbox: "true" }, true],
    ["unchecked", rule("checkbox", "unchecked"), { checkbox: "true" }, false],
    ["is_empty on a list", rule("multi_select", "is_empty"), { multi_select: [] }, true],
    ["is_not_empty on a number", rule("number", "is_not_empty"), { number: "x" }, false],
    ["a rule on a gone column", rule("gone", "checked"), {}, true],
  ])("%s", (_name, filter, cells, kept) => {
    const byId = COLUMNS.find((c) => c.id === filter.colId);
    expect(passes(filter, byId, row(cells))).toBe(kept);
  });
});

const ids = (rows: readonly DbRow[]) => rows.map((r) => r.id);
const sort = (colId: string, direction: "asc" | "desc" = "asc"): SortRule => ({
  id: "s",
  colId,
  direction,
});

describe("sorts", () => {
  const numbers = [
    row({ number: 2 }, "two", 0),
    row({}, "none", 1),
    row({ number: "10" }, "ten", 2),
    row({ number: "" }, "blank", 3),
    row({ number: -1 }, "minus", 4),
  ];
  it.each([
    ["asc", ["minus", "two", "ten", "none", "blank"]],
    ["desc", ["ten", "two", "minus", "none", "blank"]],
  ] as const)("numbers %s keep empties last", (direction, order) => {
    expect(
      ids(
        select_rows(numbers, COLUMNS, {
          query: "",
          filters: [],
          sorts: [sort("number", direction)],
        }),
      ),
    ).toEqual(order);
  });

  it("orders text with numbers inside numerically and statuses by option position", () => {
    const rows = [
      row({ title: "item 10", status: "已完成" }, "a", 0),
      row({ title: "Item 9", status: "status_todo" }, "b", 1),
      row({ title: "item 9", status: "进行中" }, "c", 2),
    ];
    const view = (sorts: SortRule[]) =>
      ids(select_rows(rows, COLUMNS, { query: "", filters: [], sorts }));
    expect(view([sort("title")])).toEqual(["b", "c", "a"]);
    expect(view([sort("status", "desc")])).toEqual(["a", "c", "b"]);
    expect(view([sort("gone"), sort("title", "desc")])).toEqual(["a", "b", "c"]);
  });

  it("puts checked boxes after unchecked ones and orders dates", () => {
    const rows = [
      row({ checkbox: true, date: "2026-02-01" }, "a", 0),
      row({ checkbox: false, date: "2025-12-31T08:00" }, "b", 1),
      row({ date: "2026-01-15" }, "c", 2),
    ];
    const view = (sorts: SortRule[]) =>
      ids(select_rows(rows, COLUMNS, { query: "", filters: [], sorts }));
    expect(view([sort("checkbox")])).toEqual(["b", "c", "a"]);
    expect(view([sort("date")])).toEqual(["b", "c", "a"]);
  });
});

describe("search", () => {
  const rows = [
    row({ title: "Plan", status: "status_doing" }, "plan"),
    row({ title: "Ship", multi_select: "t1" }, "ship"),
    row({ title: "Other", checkbox: true }, "other"),
  ];
  it.each([
    ["  PLAN ", ["plan"]],
    ["进行中", ["plan"]],
    ["red", ["ship"]],
    ["已勾选", ["other"]],
    ["", ["plan", "ship", "other"]],
  ])("%j finds %j", (query, found) => {
    expect(ids(select_rows(rows, COLUMNS, { query, filters: [], sorts: [] }))).toEqual(found);
  });
});
