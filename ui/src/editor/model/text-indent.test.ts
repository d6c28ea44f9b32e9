import { describe, expect, it } from "vitest";
import { insert_indent, remove_indent, type TextEdit } from "./text-indent";

/** "|" marks the selection's ends (one mark: a caret). */
function marked(text: string): TextEdit {
  const start = text.indexOf("|");
  const end = text.indexOf("|", start + 1);
  const value = text.replace(/\|/g, "");
  return end < 0
    ? { value, selectionStart: start, selectionEnd: start }
    : { value, selectionStart: start, selectionEnd: end - 1 };
}

describe("insert_indent", () => {
  it.each([
    ["a|b", 2, "a  |b"],
    ["a|xyz|b", 4, "a    |b"],
    ["|", 12, "        |"],
  ])("%j with %d → %j", (input, tabSize, output) => {
    expect(insert_indent(marked(input), tabSize)).toEqual(marked(output));
  });
});

describe("remove_indent", () => {
  it.each([
    ["    a|b", 4, "a|b"],
    ["   a|b", 4, " a|b"],
    ["\t\ta|", 2, "a|"],
    ["x\n  a|", 4, "x\na|"],
    ["|    a\n  b\nc|", 4, "|a\nb\nc|"],
    ["    ab|cd\n    e|f", 4, "ab|cd\ne|f"],
    ["  |  a", 2, "|  a"],
    ["none|", 2, "none|"],
  ])("%j with %d → %j", (input, tabSize, output) => {
    expect(remove_indent(marked(input), tabSize)).toEqual(marked(output));
  });
});
