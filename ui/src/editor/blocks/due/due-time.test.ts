import { describe, expect, it } from "vitest";
import {
  due_presets,
  due_text,
  format_due,
  due_from_fields,
  initial_due_fields,
  is_overdue,
  parse_due,
} from "./due-time";

// Wednesday 2026-03-18 10:02:30 local time.
const NOW = new Date(2026, 2, 18, 10, 2, 30);

describe("reading due times", () => {
  it.each([
    ["2026-03-18T14:05", "2026-03-18T14:05"],
    ["2026-03-18 14:05", "2026-03-18T14:05"],
    ["2026-03-18", "2026-03-18T09:00"],
    ["2026-02-30", null],
    ["2026-03-18T25:00", null],
    ["tomorrow", null],
  ])("%j", (text, stored) => {
    const due = parse_due(text);
    expect(due === null ? null : format_due(due)).toBe(stored);
  });
});

describe("due text", () => {
  it.each([
    ["2026-03-18T18:00", "今天 18:00", "Today 18:00"],
    ["2026-03-19T09:00", "明天 09:00", "Tomorrow 09:00"],
    ["2026-03-17", "昨天 09:00", "Yesterday 09:00"],
    ["2026-03-23T07:30", "3月23日 周一 07:30", "Mon, Mar 23 07:30"],
    ["2027-01-02T08:00", "2027年1月2日 08:00", "Jan 2, 2027 08:00"],
    ["not a time", "not a time", "not a time"],
  ])("%j", (value, chinese, english) => {
    expect(due_text(value, NOW)).toBe(chinese);
    expect(due_text(value, NOW, true)).toBe(english);
  });

  it("counts calendar days, not 24-hour spans", () => {
    expect(due_text("2026-03-19T00:10", new Date(2026, 2, 18, 23, 50))).toBe("明天 00:10");
  });

  it.each([
    ["2026-03-18T10:00", false, true],
    ["2026-03-18T10:00", true, false],
    ["2026-03-18T10:05", false, false],
  ])("%j checked %s is overdue: %s", (value, checked, overdue) =>
    expect(is_overdue(value, checked, NOW)).toBe(overdue),
  );
});

describe("presets", () => {
  const labels = (now: Date) =>
    Object.fromEntries(due_presets(now).map((preset) => [preset.label, preset.value]));

  it("offers this evening, an hour from now rounded up to five minutes, tomorrow and Monday", () => {
    expect(labels(NOW)).toEqual({
      "今天 18:00": "2026-03-18T18:00",
      "1 小时后": "2026-03-18T11:05",
      "明天 09:00": "2026-03-19T09:00",
      "下周一 09:00": "2026-03-23T09:00",
    });
  });

  it("leaves out this evening once it has passed and keeps an exact five-minute mark", () => {
    const late = labels(new Date(2026, 2, 18, 18, 0, 0));
    expect(late["今天 18:00"]).toBeUndefined();
    expect(late["1 小时后"]).toBe("2026-03-18T19:00");
  });

  it.each([
    [new Date(2026, 2, 16, 8, 0), "2026-03-23T09:00"], // Monday: a week later
    [new Date(2026, 2, 22, 8, 0), "2026-03-23T09:00"], // Sunday: the next day
    [new Date(2026, 11, 29, 8, 0), "2027-01-04T09:00"], // across the year
  ])("next Monday from %s", (now, monday) => expect(labels(now)["下周一 09:00"]).toBe(monday));

  it("starts the fields at the due time, else tomorrow 09:00", () => {
    expect(initial_due_fields("2026-04-01T12:30", NOW)).toEqual({
      date: "2026-04-01",
      time: "12:30",
    });
    expect(initial_due_fields(undefined, NOW)).toEqual({ date: "2026-03-19", time: "09:00" });
    expect(initial_due_fields("garbage", NOW)).toEqual({ date: "2026-03-19", time: "09:00" });
  });

  it.each([
    ["2026-04-01", "12:30", "2026-04-01T12:30"],
    [" 2026-4-1 ", "9:05", "2026-04-01T09:05"],
    ["2026/04/01", "23：59", "2026-04-01T23:59"],
    ["2026-02-30", "09:00", null],
    ["2026-04-01", "24:00", null],
    ["2026-04-01", "9", null],
    ["", "09:00", null],
  ])("reads the typed fields %s %s", (date, time, stored) => {
    const due = due_from_fields(date, time);
    expect(due === null ? null : format_due(due)).toBe(stored);
  });
});
