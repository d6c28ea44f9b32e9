import { describe, expect, it } from "vitest";
import {
  count_text,
  find_matches,
  MATCH_LIMIT,
  replace_all,
  step_match,
  type FindOptions,
} from "./find";

const options = (query: string, patch: Partial<FindOptions> = {}): FindOptions => ({
  query,
  caseSensitive: false,
  regex: false,
  wholeWord: false,
  ...patch,
});

const found = (text: string, opts: FindOptions) =>
  find_matches(text, opts).matches.map((match) => text.slice(match.from, match.to));

describe("find", () => {
  it.each([
    ["plain ignores case", "Cat cat", options("cat"), ["Cat", "cat"]],
    ["case sensitive", "Cat cat", options("cat", { caseSensitive: true }), ["cat"]],
    ["special characters are literal", "a.b axb", options("a.b"), ["a.b"]],
    ["whole word", "cat concat cat_x cat", options("cat", { wholeWord: true }), ["cat", "cat"]],
    ["regex across lines", "a1\nb2", options("^\\w\\d$", { regex: true }), ["a1", "b2"]],
    ["empty matches are skipped", "abc", options("x*", { regex: true }), []],
  ])("%s", (_name, text, opts, expected) => {
    expect(found(text, opts)).toEqual(expected);
  });

  it("an invalid expression gives no matches and says so", () => {
    const opts = options("(", { regex: true });
    const result = find_matches("(((", opts);
    expect(result.matches).toEqual([]);
    expect(count_text(opts, result, null)).toBe("正则表达式有误");
  });

  it("stops at the limit and marks the count", () => {
    const opts = options("a");
    const result = find_matches("a".repeat(MATCH_LIMIT + 5), opts);
    expect(result.matches).toHaveLength(MATCH_LIMIT);
    expect(count_text(opts, result, null)).toBe(`共 ${MATCH_LIMIT} 处+`);
    expect(count_text(opts, result, 2)).toBe(`3 / ${MATCH_LIMIT}+`);
    expect(count_text(options("b"), find_matches("a", options("b")), null)).toBe("没有结果");
    expect(count_text(options(""), find_matches("a", options("")), null)).toBe("");
  });

  it("steps forward and back, wrapping", () => {
    const matches = [
      { from: 2, to: 4 },
      { from: 8, to: 10 },
    ];
    expect(step_match(matches, 4, true)).toBe(1);
    expect(step_match(matches, 11, true)).toBe(0);
    expect(step_match(matches, 8, false)).toBe(0);
    expect(step_match(matches, 1, false)).toBe(1);
  });

  it("replaces with groups, in context", () => {
    const opts = options("(\\w+)@(\\w+)", { regex: true });
    const text = "a@b c@d";
    expect(replace_all(text, find_matches(text, opts).matches, opts, "$2@$1")).toBe("b@a d@c");
    const anchored = options("^x", { regex: true });
    const lines = "x1\nx2";
    expect(replace_all(lines, find_matches(lines, anchored).matches, anchored, "[$&]")).toBe(
      "[x]1\n[x]2",
    );
    expect(replace_all("a$b", find_matches("a$b", options("$")).matches, options("$"), "$1")).toBe(
      "a$1b",
    );
  });
});
