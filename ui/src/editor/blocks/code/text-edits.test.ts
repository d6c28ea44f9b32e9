import { describe, expect, it } from "vitest";
import {
  caret_on_first_line,
  caret_on_last_line,
  clamp_tab_size,
  indent_selection,
  outdent_lines,
} from "./text-edits";

// "|" marks the selection start and "^" its end in the cases below.
function parse(marked: string) {
  const start = marked.indexOf("|");
  const withoutStart = marked.replace("|", "");
  const caret = withoutStart.indexOf("^");
  const end = caret === -1 ? start : caret;
  return { value: withoutStart.replace("^", ""), start, end };
}

function mark(edit: { value: string; start: number; end: number }) {
  const { value, start, end } = edit;
  if (start === end) return value.slice(0, start) + "|" + value.slice(start);
  return value.slice(0, start) + "|" + value.slice(start, end) + "^" + value.slice(end);
}

describe("Tab and Shift+Tab", () => {
  it("replaces the selection by the tab width in spaces", () => {
    const { value, start, end } = parse("ab|cd^ef");
    expect(mark(indent_selection(value, start, end, 4))).toBe("ab    |ef");
  });

  it.each([
    ["    a|b", 4, "a|b"],
    ["   a|b", 4, " a|b"],
    ["\t\ta|b", 4, "a|b"],
    ["\t\t\ta|b", 2, "\ta|b"],
    ["a|b", 4, "a|b"],
    ["  |  x", 4, "|x"],
    ["x\n    |one\n  two^\nthree", 4, "x\n|one\ntwo^\nthree"],
    ["  a|\n  b^", 2, "a|\nb^"],
    ["  |a\n^  b", 2, "|a\n^  b"],
  ])("outdents %j with width %d", (marked, width, expected) => {
    const { value, start, end } = parse(marked);
    expect(mark(outdent_lines(value, start, end, width))).toBe(expected);
  });

  it.each([
    [1, 2],
    [5, 5],
    [9, 8],
    [Number.NaN, 2],
  ])("tab size %d is used as %d", (given, used) => expect(clamp_tab_size(given)).toBe(used));
});

describe("caret lines", () => {
  it.each([
    ["a|b\nc", true, false],
    ["ab\nc|", false, true],
    ["|", true, true],
  ])("%j first %s last %s", (marked, first, last) => {
    const { value, start } = parse(marked);
    expect([caret_on_first_line(value, start), caret_on_last_line(value, start)]).toEqual([
      first,
      last,
    ]);
  });
});
