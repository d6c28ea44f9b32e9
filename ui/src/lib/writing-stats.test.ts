import { describe, expect, it } from "vitest";
import {
  add_words,
  count_growth,
  heat_level,
  heat_map,
  last_seven_days,
  parse_goal,
  read_daily_words,
  writing_streak,
  type CounterState,
} from "./writing-stats";

describe("count_growth", () => {
  it.each<[string, CounterState | null, string | null, number, number]>([
    ["first sight of a page", null, "p", 100, 0],
    ["typing adds the growth", { key: "p", words: 100 }, "p", 150, 50],
    ["300 words still count", { key: "p", words: 0 }, "p", 300, 300],
    ["a paste of 301 does not", { key: "p", words: 0 }, "p", 301, 0],
    ["deleting does not subtract", { key: "p", words: 100 }, "p", 40, 0],
    ["switching pages only remembers", { key: "p", words: 10 }, "q", 500, 0],
    ["no page key", { key: null, words: 0 }, null, 50, 0],
  ])("%s", (_name, last, key, words, added) => {
    const result = count_growth(last, key, words);
    expect(result.added).toBe(added);
    expect(result.next).toEqual({ key, words });
  });

  it("counts 500 typed words in pieces but not pasted at once", () => {
    let state: CounterState | null = { key: "p", words: 0 };
    let typed = 0;
    for (const words of [250, 500]) {
      const result = count_growth(state, "p", words);
      typed += result.added;
      state = result.next;
    }
    expect(typed).toBe(500);
    expect(count_growth({ key: "p", words: 0 }, "p", 500).added).toBe(0);
  });
});

describe("daily map", () => {
  it("keeps the latest 370 dates", () => {
    const daily: Record<string, number> = {};
    for (let day = 0; day < 370; day += 1) {
      daily[new Date(Date.UTC(2023, 0, 1 + day)).toISOString().slice(0, 10)] = 1;
    }
    const next = add_words(daily, "2025-01-01", 7);
    expect(Object.keys(next)).toHaveLength(370);
    expect(next["2023-01-01"]).toBeUndefined();
    expect(next["2025-01-01"]).toBe(7);
  });

  it("reads only numbers and survives damage", () => {
    expect(read_daily_words('{"2024-01-01": 5, "x": "no"}')).toEqual({ "2024-01-01": 5 });
    expect(read_daily_words("{broken")).toEqual({});
    expect(read_daily_words("[1]")).toEqual({});
  });
});

describe("streak and totals", () => {
  const today = new Date(2024, 5, 10, 15);
  it.each([
    ["counts back from today", { "2024-06-10": 5, "2024-06-09": 1, "2024-06-07": 9 }, 2],
    ["starts at yesterday when today is empty", { "2024-06-09": 1, "2024-06-08": 2 }, 2],
    ["nothing", {}, 0],
  ])("%s", (_name, daily, streak) => {
    expect(writing_streak(daily, today)).toBe(streak);
  });

  it("sums today and the six days before", () => {
    expect(last_seven_days({ "2024-06-10": 1, "2024-06-04": 2, "2024-06-03": 100 }, today)).toBe(3);
  });

  it.each([
    [0, 0],
    [1, 1],
    [199, 1],
    [200, 2],
    [599, 2],
    [600, 3],
    [1499, 3],
    [1500, 4],
  ])("level of %i words is %i", (words, level) => {
    expect(heat_level(words)).toBe(level);
  });

  it("lays out 18 weeks from Monday with later days blank", () => {
    const columns = heat_map({ "2024-06-10": 3 }, today);
    expect(columns).toHaveLength(18);
    const last = columns[17]!;
    expect(last[0]?.date).toBe("2024-06-10");
    expect(last[0]).toMatchObject({ words: 3, future: false });
    expect(last[1]?.future).toBe(true);
    expect(columns[0]?.[0]?.date).toBe("2024-02-12");
  });
});

describe("parse_goal", () => {
  it.each([
    ["2000", 2000],
    ["1500.6", 1501],
    ["0", null],
    ["", null],
    ["-5", null],
    ["abc", null],
  ])("%j", (text, goal) => {
    expect(parse_goal(text)).toBe(goal);
  });
});
