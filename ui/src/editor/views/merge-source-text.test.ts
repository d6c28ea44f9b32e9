import { describe, expect, it } from "vitest";
import { line_hunks, merge_source_text } from "./merge-source-text";

const lines = (text: string) => text.split("\n");

describe("line_hunks", () => {
  it.each<[string, string, string]>([
    ["a\nb\nc", "a\nb\nc", ""],
    ["a\nb\nc", "a\nB\nc", "1-2:B"],
    ["a\nb\nc", "x\na\nb\nc\ny", "0-0:x 3-3:y"],
    ["a\nb\nc\nd", "a\nc\nd\nb", "1-2: 4-4:b"],
  ])("%j to %j", (base, other, expected) => {
    const hunks = line_hunks(lines(base), lines(other)) ?? [];
    expect(hunks.map((h) => `${h.start}-${h.end}:${h.lines.join("|")}`).join(" ")).toBe(expected);
  });
});

describe("merge_source_text", () => {
  const base = "# Plan\n\nfirst\n\nsecond\n\nthird";
  it.each<[string, string, string, string]>([
    [
      "a line changed elsewhere, another typed here",
      "# Plan\n\nfirst A\n\nsecond\n\nthird",
      "# Plan\n\nfirst\n\nsecond\n\nthird B",
      "# Plan\n\nfirst A\n\nsecond\n\nthird B",
    ],
    [
      "a line typed here right above one changed elsewhere",
      "# Plan\n\nfirst\n\nnew\n\nsecond\n\nthird",
      "# Plan\n\nfirst\n\nsecond B\n\nthird",
      "# Plan\n\nfirst\n\nnew\n\nsecond B\n\nthird",
    ],
    [
      "a block inserted and one removed elsewhere",
      "# Plan\n\nfirst\n\nsecond\n\nthird A  ",
      "inserted\n\n# Plan\n\nsecond\n\nthird",
      "inserted\n\n# Plan\n\nsecond\n\nthird A  ",
    ],
    [
      "the same line on both sides: the arriving text",
      "# Plan\n\nfirst  A\n\nsecond\n\nthird",
      "# Plan\n\nfirst A\n\nsecond\n\nthird",
      "# Plan\n\nfirst A\n\nsecond\n\nthird",
    ],
  ])("%s", (_name, mine, theirs, expected) => {
    expect(merge_source_text(base, mine, theirs)?.text).toBe(expected);
  });

  it("keeps the caret on the typed line when lines above it change", () => {
    const mine = "# Plan\n\nfirst\n\nsecond typed\n\nthird";
    const merged = merge_source_text(base, mine, "inserted\n\n# Plan\n\nfirst\n\nsecond\n\nthird");
    const caret = mine.indexOf("typed") + 2;
    expect(merged?.text.slice(0, merged.caret_of(caret))).toBe(
      "inserted\n\n# Plan\n\nfirst\n\nsecond ty",
    );
  });
});
