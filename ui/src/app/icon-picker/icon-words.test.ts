import { describe, expect, it } from "vitest";
import { emoji_matches, EMOJI_LIST } from "./emoji-list";
import { icon_name_words, icon_search_text, matches_query } from "./icon-words";

describe("icon search", () => {
  it.each([
    ["CalendarDays", ["calendar", "days"]],
    ["Building2", ["building", "2"]],
    ["Gamepad22", ["gamepad", "2", "2"]],
    ["AArrowDown", ["a", "arrow", "down"]],
  ])("splits %s", (name, words) => {
    expect(icon_name_words(name)).toEqual(words);
  });

  const names = ["Calendar", "CalendarDays", "Clock", "Rocket", "Sparkles"];
  const find = (query: string) =>
    names.filter((name) => matches_query(icon_search_text(name), query));

  it.each([
    ["日历", ["Calendar", "CalendarDays"]],
    ["calendar days", ["CalendarDays"]],
    ["days", ["CalendarDays"]],
    ["calendar-days", ["CalendarDays"]],
    ["发布", ["Rocket"]],
    ["闪光", ["Sparkles"]],
    ["", names],
  ])("%j finds %j", (query, expected) => {
    expect(find(query)).toEqual(expected);
  });

  it("finds emoji by themselves and by their words", () => {
    const found = (query: string) =>
      EMOJI_LIST.filter((entry) => emoji_matches(entry, query)).map((entry) => entry.emoji);
    expect(EMOJI_LIST).toHaveLength(120);
    expect(found("🚀")).toEqual(["🚀"]);
    expect(found("ROCKET")).toEqual(["🚀"]);
    expect(found("")).toHaveLength(120);
  });
});
