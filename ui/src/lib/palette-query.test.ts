import { describe, expect, it } from "vitest";
import { filter_hits, highlight_pieces, parse_palette_query } from "./palette-query";
import type { SearchHit } from "./types";

describe("parse_palette_query", () => {
  it.each([
    ["type:db 会议", "会议", "database", null],
    ["会议 类型：文档", "会议", "doc", null],
    ["TYPE:DB updated:7d plan", "plan", "database", "7d"],
    ["time:今天 时间:30天", "", null, "30d"],
    ["type:db type:doc", "", "doc", null],
    ["updated:yesterday notes", "updated:yesterday notes", null, null],
    ["type:nothing", "type:nothing", null, null],
    ["url:https://x", "url:https://x", null, null],
    ["  spaced   words ", "spaced words", null, null],
  ])("%j", (query, text, type, time) => {
    expect(parse_palette_query(query)).toMatchObject({ text, type, time });
  });
});

describe("highlight_pieces", () => {
  const marked = (pieces: ReturnType<typeof highlight_pieces>) =>
    pieces.map((piece) => (piece.marked ? `[${piece.text}]` : piece.text)).join("");

  it.each([
    ["Meeting notes", ["meet"], "[Meet]ing notes"],
    ["a.b.c", ["."], "a[.]b[.]c"],
    ["周会纪要与周会", ["周会"], "[周会]纪要与[周会]"],
    ["abcabc", ["abc", "ab"], "[abc][abc]"],
    ["nothing here", ["zzz"], "nothing here"],
    ["no terms", [], "no terms"],
    ["(a+b)*", ["a+b"], "([a+b])*"],
  ])("%j with %j", (text, terms, expected) => {
    expect(marked(highlight_pieces(text, terms))).toBe(expected);
  });

  it("uses only the first 8 terms", () => {
    const terms = ["1", "2", "3", "4", "5", "6", "7", "8", "9"];
    expect(marked(highlight_pieces("123456789", terms))).toBe("[1][2][3][4][5][6][7][8]9");
  });

  it("keeps markup in a snippet as text pieces", () => {
    const pieces = highlight_pieces('<img src=x onerror="alert(1)"> x', ["x"]);
    expect(pieces.map((piece) => piece.text).join("")).toBe('<img src=x onerror="alert(1)"> x');
  });
});

describe("filter_hits", () => {
  const now = new Date(2024, 5, 10, 12);
  const hit = (pageId: string, pageType: string, updatedAt: string): SearchHit => ({
    pageId,
    pageTitle: pageId,
    pageIcon: "",
    pageType,
    blockId: null,
    snippet: "",
    updatedAt,
  });
  const hits = [
    hit("today-doc", "doc", new Date(2024, 5, 10, 1).toISOString()),
    hit("yesterday-db", "database", new Date(2024, 5, 9, 23).toISOString()),
    hit("old-doc", "doc", new Date(2024, 4, 20).toISOString()),
    hit("ancient-db", "database", new Date(2023, 0, 1).toISOString()),
    hit("broken", "doc", "not a time"),
  ];

  it.each([
    ["all", "any", ["today-doc", "yesterday-db", "old-doc", "ancient-db", "broken"]],
    ["database", "any", ["yesterday-db", "ancient-db"]],
    ["all", "today", ["today-doc"]],
    ["all", "7d", ["today-doc", "yesterday-db"]],
    ["doc", "30d", ["today-doc", "old-doc"]],
  ] as const)("type %s, time %s", (type, time, expected) => {
    expect(filter_hits(hits, type, time, now).map((item) => item.pageId)).toEqual(expected);
  });
});
