import { describe, expect, it } from "vitest";
import { file_type_by_id } from "./file-types";
import {
  block_comment,
  delete_line,
  duplicate_line,
  enter_with_indent,
  expand_selection,
  format_text,
  indent_lines,
  insert_line,
  join_lines,
  move_lines,
  select_next_occurrence,
  toggle_case,
  toggle_comment,
  type ActionResult,
  type TextState,
} from "./text-actions";

/** "|" marks the cursor; "[" and "]" a selection. */
function state(marked: string): TextState {
  const cursor = marked.indexOf("|");
  if (cursor >= 0) {
    const text = marked.replace("|", "");
    return { text, start: cursor, end: cursor };
  }
  const start = marked.indexOf("[");
  const end = marked.indexOf("]") - 1;
  return { text: marked.replace("[", "").replace("]", ""), start, end };
}

function after(before: TextState, result: ActionResult): string {
  let text = before.text;
  if (result.edit !== null) {
    text = text.slice(0, result.edit.from) + result.edit.insert + text.slice(result.edit.to);
  }
  if (result.start === result.end)
    return `${text.slice(0, result.start)}|${text.slice(result.start)}`;
  return `${text.slice(0, result.start)}[${text.slice(result.start, result.end)}]${text.slice(result.end)}`;
}

const py = file_type_by_id("py");
const json = file_type_by_id("json");
const markup = file_type_by_id("markup");
const plain = file_type_by_id("plain");

describe("text actions", () => {
  const cases: [string, (s: TextState) => ActionResult, string, string][] = [
    ["duplicate a line", duplicate_line, "a|b\nc", "ab\na|b\nc"],
    ["duplicate a selection within a line", duplicate_line, "a[bc]d", "abc[bc]d"],
    ["duplicate selected lines", duplicate_line, "[a\nb]\nc", "a\nb\n[a\nb]\nc"],
    ["delete a middle line", delete_line, "a\nb|\nc", "a\n|c"],
    ["delete the last line takes the break before it", delete_line, "a\nb|", "|a"],
    ["move a line up", (s) => move_lines(s, -1), "a\nb|\nc", "b|\na\nc"],
    ["move a line down", (s) => move_lines(s, 1), "a|\nb\nc", "b\na|\nc"],
    ["move the first line up does nothing", (s) => move_lines(s, -1), "a|\nb", "a|\nb"],
    ["move the last line down does nothing", (s) => move_lines(s, 1), "a\nb|", "a\nb|"],
    ["comment mixed python lines", (s) => toggle_comment(s, py), "[# a\n\nb]", "[# # a\n\n# b]"],
    ["uncomment python lines", (s) => toggle_comment(s, py), "[  # a\n# b]", "[  a\nb]"],
    ["block comment wraps", (s) => block_comment(s, markup), "x[ab]y", "x<!-- [ab] -->y"],
    ["block comment unwraps", (s) => block_comment(s, json), "[/* ab */]", "[ab]"],
    ["expand to the word", expand_selection, "ab c|d ef", "ab [cd] ef"],
    ["expand the word to the line", expand_selection, "x\nab [cd] ef\ny", "x\n[ab cd ef]\ny"],
    ["expand the line to the text", expand_selection, "x\n[ab]\ny", "[x\nab\ny]"],
    ["select the word at the cursor", select_next_occurrence, "fo|o bar foo", "[foo] bar foo"],
    ["select the next occurrence", select_next_occurrence, "[foo] bar foo", "foo bar [foo]"],
    ["select the next occurrence wraps", select_next_occurrence, "foo bar [foo]", "[foo] bar foo"],
    ["insert a line below keeps indent", (s) => insert_line(s, true), "  a|b\nc", "  ab\n  |\nc"],
    ["insert a line above keeps indent", (s) => insert_line(s, false), "x\n\tab|", "x\n\t|\n\tab"],
    ["join the next line", join_lines, "a  |\n   b\nc", "a| b\nc"],
    ["join selected lines", join_lines, "[a \n  b\n c]", "a b c|"],
    ["toggle case to upper", toggle_case, "ab|c", "AB|C"],
    ["toggle case to lower", toggle_case, "[ABC]", "[abc]"],
    ["tab inserts the unit", (s) => indent_lines(s, "  ", false), "a|b", "a  |b"],
    ["tab indents lines", (s) => indent_lines(s, "  ", false), "[a\nb]", "[  a\n  b]"],
    ["shift+tab removes a tab", (s) => indent_lines(s, "  ", true), "\ta|", "a|"],
    ["shift+tab removes up to the unit", (s) => indent_lines(s, "  ", true), "    a|", "  a|"],
    [
      "shift+tab with a tab unit removes four",
      (s) => indent_lines(s, "\t", true),
      "      a|",
      "  a|",
    ],
  ];
  it.each(cases)("%s", (_name, action, before, expected) => {
    const input = state(before);
    expect(after(input, action(input))).toBe(expected);
  });

  it("types without comment markers say so", () => {
    expect(toggle_comment(state("a|"), plain).toast).toBe("纯文本 没有行注释");
    expect(block_comment(state("a|"), py).toast).toBe("Python 没有块注释");
  });

  it("enter keeps the leading blanks and tabs", () => {
    const input = state(" \tab|c");
    expect(after(input, enter_with_indent(input) as ActionResult)).toBe(" \tab\n \t|c");
    expect(enter_with_indent(state("ab|"))).toBeNull();
  });
});

describe("format", () => {
  it.each([
    ['{"a":[1,2]}\n', "  ", '{\n  "a": [\n    1,\n    2\n  ]\n}\n', "已格式化 JSON"],
    ['{"a":1}', "\t", '{\n\t"a": 1\n}', "已格式化 JSON"],
    [
      '{"a":1} // note  \n',
      "  ",
      '{"a":1} // note\n',
      "JSON 格式有误（或含注释），只去掉了行尾空格",
    ],
    ["{}\n", "  ", "{}\n", "已经是整理好的格式"],
  ])("json %j", (before, indent, expected, toast) => {
    const input = { text: before, start: 0, end: 0 };
    const result = format_text(input, json, indent);
    const text =
      result.edit === null
        ? before
        : before.slice(0, result.edit.from) + result.edit.insert + before.slice(result.edit.to);
    expect(text).toBe(expected);
    expect(result.toast).toBe(toast);
  });

  it("other types lose trailing blanks only", () => {
    const result = format_text({ text: "a \t\nb", start: 0, end: 0 }, py, "    ");
    expect(result.edit?.insert).toBe("a\nb");
    expect(result.toast).toBe("已去掉行尾空格");
  });
});
