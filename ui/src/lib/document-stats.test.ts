import { describe, expect, it } from "vitest";
import { count_words, document_stats } from "./document-stats";
import type { Block } from "./types";

function block(blockType: string, content: string, plainText: string): Block {
  return {
    id: "b",
    pageId: "p",
    blockType,
    content,
    plainText,
    sortOrder: 0,
    createdAt: "",
    updatedAt: "",
    props: {},
  };
}

describe("count_words", () => {
  it.each([
    ["", 0],
    ["hello world", 2],
    ["  spaced\tout \n words ", 3],
    ["栖页笔记", 4],
    ["写 notes 在这里", 5],
    ["mixed中文words", 4],
  ])("%j", (text, expected) => {
    expect(count_words(text)).toBe(expected);
  });
});

describe("document_stats", () => {
  it("counts plain text, raw code and stripped HTML", () => {
    const stats = document_stats([
      block("paragraph", "<b>ignored</b>", "one two"),
      block("code", "let x = 1;", "stale"),
      block("heading1", "<em>三个字</em>", ""),
    ]);
    expect(stats).toEqual({
      words: 2 + 4 + 3,
      chars: "one twolet x = 1;三个字".length,
      lines: 3,
      readingMinutes: 1,
      blockCount: 3,
    });
  });

  it("gives zero lines and one reading minute for an empty page", () => {
    expect(document_stats([])).toMatchObject({ words: 0, lines: 0, readingMinutes: 1 });
  });

  it("rounds reading minutes up at 300 words", () => {
    const text = Array.from({ length: 301 }, () => "w").join(" ");
    expect(document_stats([block("paragraph", "", text)]).readingMinutes).toBe(2);
  });
});
