import { describe, expect, it } from "vitest";
import { day_header, format_time, month_weeks, timeline_place } from "./dates";

describe("month grid", () => {
  it.each([
    // 2026-03-01 is a Sunday: six leading days plus 31 need six weeks.
    [2026, 3, 6, "2026-02-23", "2026-04-05"],
    // 2026-11-01 is a Sunday with 30 days: still six weeks.
    [2026, 11, 6, "2026-10-26", "2026-12-06"],
    // 2021-02-01 is a Monday with 28 days: exactly four weeks.
    [2021, 2, 4, "2021-02-01", "2021-02-28"],
    [2026, 12, 5, "2026-11-30", "2027-01-03"],
  ])("%i-%i has %i weeks from %s to %s", (year, month, count, first, last) => {
    const weeks = month_weeks(year, month);
    expect(weeks).toHaveLength(count);
    expect(weeks[0]![0]).toBe(first);
    expect(weeks.at(-1)!.at(-1)).toBe(last);
  });
});

describe("timeline places", () => {
  const start = "2026-03-01";
  it.each([
    ["inside", "2026-03-03", "2026-03-05", { kind: "bar", left: 88, width: 132, days: 3 }],
    [
      "end before start is one day",
      "2026-03-03",
      "2026-03-01",
      { kind: "bar", width: 44, days: 1 },
    ],
    ["no end is one day", "2026-03-03", null, { kind: "bar", left: 88, width: 44 }],
    [
      "cut on the left",
      "2026-02-20",
      "2026-03-02",
      { kind: "bar", left: 0, width: 88, cutStart: true, cutEnd: false },
    ],
    [
      "cut on the right",
      "2026-03-27",
      "2026-04-10",
      { kind: "bar", left: 1144, width: 88, cutEnd: true },
    ],
    ["ends before the window", "2026-02-01", "2026-02-28", { kind: "before", end: "2026-02-28" }],
    ["starts after the window", "2026-03-29", null, { kind: "after", start: "2026-03-29" }],
  ])("%s", (_name, from, to, expected) => {
    expect(timeline_place(from, to, start, 28, 44)).toMatchObject(expected);
  });

  it("lists no record without a start date", () => {
    expect(timeline_place("later", "2026-03-02", start, 28, 44)).toBeNull();
  });

  it.each([
    ["2026-03-01", 0, "month", "3/1"],
    ["2026-03-02", 1, "month", "2"],
    ["2026-03-03", 2, "month", ""],
    ["2026-04-01", 31, "month", "4/1"],
    ["2026-03-03", 2, "week", "3"],
    ["2026-03-14", 0, "week", "3/14"],
  ] as const)("%s at %i in %s zoom reads %j", (date, index, zoom, label) => {
    expect(day_header(date, index, zoom)).toBe(label);
  });
});

describe("time stamps", () => {
  it.each([
    ["", "-"],
    [null, "-"],
    ["yesterday", "yesterday"],
  ])("%j shows %j", (stamp, shown) => {
    expect(format_time(stamp)).toBe(shown);
  });

  it("shows a stamp with two digits each", () => {
    expect(format_time("2026-03-04T05:06:00")).toBe("2026/03/04 05:06");
  });
});
