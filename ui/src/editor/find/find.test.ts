// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { test_block as block } from "../model/block-fixture";
import {
  current_match_index,
  find_matches,
  search_units,
  SOURCE_UNIT_ID,
  step_match_index,
  type SearchUnit,
} from "./find-matches";
import { replace_in_html, replace_matches_in_blocks, replace_text_ranges } from "./replace-matches";
import { TextHighlightRegistry, type HighlightTarget } from "./text-highlights";

const unit = (text: string): SearchUnit => ({ blockId: "b", kind: "rich", text });

describe("find_matches", () => {
  it.each([
    ["A", false, "a A", [0, 2]],
    ["A", true, "a A", [2]],
    ["aa", false, "aaaa", [0, 2]],
    ["a b", false, "a\u00a0b", [0]],
    ["x", false, "abc", []],
    ["", false, "abc", []],
    // "İ" lower-cases to two characters, so it is compared as it is.
    ["i̇", false, "İ", []],
    ["İ", false, "İ", [0]],
  ])("%j (case %s) in %j starts at %j", (query, caseSensitive, text, starts) => {
    const matches = find_matches([unit(text)], query, caseSensitive);
    expect(matches.map((match) => match.start)).toEqual(starts);
    for (const match of matches) expect(match.end - match.start).toBe(query.length);
  });

  it("counts matches unit by unit", () => {
    const matches = find_matches([unit("no"), unit("one one"), unit("one")], "one", false);
    expect(matches).toEqual([
      { unit: 1, start: 0, end: 3 },
      { unit: 1, start: 4, end: 7 },
      { unit: 2, start: 0, end: 3 },
    ]);
  });
});

describe("match positions", () => {
  it.each([
    [0, 0, null],
    [5, 3, 2],
    [1, 3, 1],
  ])("stored %i of %i shows %s", (stored, total, shown) =>
    expect(current_match_index(stored, total)).toBe(shown),
  );

  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [9, -1, 3, 1],
    [0, 1, 0, 0],
  ] as const)("from %i by %i of %i goes to %i", (stored, direction, total, next) =>
    expect(step_match_index(stored, direction, total)).toBe(next),
  );
});

describe("search_units", () => {
  const blocks = [
    block("p1", "paragraph", "<b>Bold</b> &amp; plain"),
    block("c1", "code", "<b>raw</b>"),
    block("m1", "math", "x^2"),
    block("d1", "mermaid", "graph TD"),
    block("t1", "table", "", { headers: ["<i>H</i>", "K"], rows: [["a", "b"], ["c"]] }),
    block("i1", "image", "", { caption: "cap" }),
  ];

  it("reads the text of rich blocks, code as written, and every shown table cell", () => {
    expect(search_units(blocks, null)).toEqual([
      { blockId: "p1", kind: "rich", text: "Bold & plain" },
      { blockId: "c1", kind: "code", text: "<b>raw</b>" },
      { blockId: "t1", kind: "cell", text: "H", row: -1, column: 0 },
      { blockId: "t1", kind: "cell", text: "K", row: -1, column: 1 },
      { blockId: "t1", kind: "cell", text: "a", row: 0, column: 0 },
      { blockId: "t1", kind: "cell", text: "b", row: 0, column: 1 },
      { blockId: "t1", kind: "cell", text: "c", row: 1, column: 0 },
      // A short row is shown padded, so its missing cell is a unit too.
      { blockId: "t1", kind: "cell", text: "", row: 1, column: 1 },
    ]);
  });

  it("is the one source unit while a source text is shown", () => {
    expect(search_units(blocks, "# Title")).toEqual([
      { blockId: SOURCE_UNIT_ID, kind: "code", text: "# Title" },
    ]);
  });
});

describe("replacing", () => {
  it.each([
    // A match across bold and plain text keeps the bold element around its untouched part.
    ["<b>hello wo</b>rld", [{ start: 6, end: 11 }], "there", "<b>hello there</b>"],
    ["he<b>llo</b> x", [{ start: 1, end: 4 }], "EY", "hEY<b>o</b> x"],
    [
      '<a href="https://x.test">link</a> text',
      [{ start: 0, end: 4 }],
      "new",
      '<a href="https://x.test">new</a> text',
    ],
    ["a &amp; b", [{ start: 2, end: 3 }], "<i>", "a &lt;i&gt; b"],
    [
      "aa aa",
      [
        { start: 0, end: 2 },
        { start: 3, end: 5 },
      ],
      "$&",
      "$&amp; $&amp;",
    ],
  ])("%j", (html, ranges, replacement, expected) =>
    expect(replace_in_html(html, ranges, replacement)).toBe(expected),
  );

  it("replaces plain ranges from the end so earlier offsets hold", () => {
    expect(
      replace_text_ranges(
        "one two one",
        [
          { start: 0, end: 3 },
          { start: 8, end: 11 },
        ],
        "1",
      ),
    ).toBe("1 two 1");
  });

  it("changes code, rich text and cells, and leaves other blocks as they were", () => {
    const blocks = [
      block("p1", "paragraph", "cat <b>cat</b>"),
      block("c1", "code", "cat()"),
      block("q1", "quote", "dog"),
      block("t1", "table", "", { headers: ["cat"], rows: [["<u>cat</u>"]] }),
    ];
    const units = search_units(blocks, null);
    const matches = find_matches(units, "cat", false);
    const replaced = replace_matches_in_blocks(blocks, units, matches, "fox");
    expect(replaced.map((item) => item.content)).toEqual(["fox <b>fox</b>", "fox()", "dog", ""]);
    expect(replaced[3]?.props).toEqual({ headers: ["fox"], rows: [["<u>fox</u>"]] });
    expect(replaced[0]?.plainText).toBe("fox fox");
    expect(replaced[0]?.updatedAt).not.toBe(blocks[0]?.updatedAt);
    expect(replaced[2]).toBe(blocks[2]);
    // The stored table was not changed in place.
    expect(blocks[3]?.props).toEqual({ headers: ["cat"], rows: [["<u>cat</u>"]] });
  });

  it("replaces only the given match", () => {
    const blocks = [block("p1", "paragraph", "a a a")];
    const units = search_units(blocks, null);
    const second = find_matches(units, "a", false).slice(1, 2);
    expect(replace_matches_in_blocks(blocks, units, second, "b")[0]?.content).toBe("a b a");
  });
});

describe("TextHighlightRegistry", () => {
  function recorder() {
    const shown = new Map<string, number>();
    const target: HighlightTarget = {
      set: (name, ranges) => shown.set(name, ranges.length),
      delete: (name) => shown.delete(name),
    };
    return { shown, registry: new TextHighlightRegistry(() => target) };
  }
  const ranges = (count: number) => Array.from({ length: count }, () => new Range());

  it("joins the ranges of all editors under one name and drops an empty name", () => {
    const { shown, registry } = recorder();
    registry.set("nb-find", "editor-a", ranges(2));
    registry.set("nb-find", "editor-b", ranges(1));
    registry.set("nb-tag", "editor-a", ranges(3));
    expect(Object.fromEntries(shown)).toEqual({ "nb-find": 3, "nb-tag": 3 });

    registry.clear_editor("editor-a");
    expect(Object.fromEntries(shown)).toEqual({ "nb-find": 1 });
    registry.set("nb-find", "editor-b", []);
    expect(shown.size).toBe(0);
  });

  it("does nothing where the browser has no highlight registry", () => {
    const registry = new TextHighlightRegistry(() => null);
    expect(() => registry.set("nb-find", "editor-a", ranges(1))).not.toThrow();
  });
});
