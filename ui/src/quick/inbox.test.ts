import { describe, expect, it } from "vitest";
import { captured_blocks } from "./inbox";

describe("captured text as blocks", () => {
  it("drops blank lines at the ends and keeps those between as empty paragraphs", () => {
    expect(captured_blocks("\n  \n[] buy milk\n\nmeeting notes\n\n \t")).toEqual([
      { blockType: "todo", text: "buy milk" },
      { blockType: "paragraph", text: "" },
      { blockType: "paragraph", text: "meeting notes" },
    ]);
  });

  it("reads CR LF and lone CR as line breaks", () => {
    expect(captured_blocks("a\r\nb\rc").map((block) => block.text)).toEqual(["a", "b", "c"]);
  });

  it.each([
    ["[] task", "todo", "task"],
    ["[ ] task", "todo", "task"],
    ["  - [ ]  task", "todo", "task"],
    ["*[] task", "todo", "task"],
    ["-  [] task", "todo", "task"],
    ["- [x] done", "paragraph", "- [x] done"],
    ["[]task", "paragraph", "[]task"],
    ["[  ] two blanks", "paragraph", "[  ] two blanks"],
    ["+ [] plus", "paragraph", "+ [] plus"],
    ["  indented words ", "paragraph", "  indented words "],
  ])("%j is a %s with %j", (line, blockType, text) => {
    expect(captured_blocks(line)).toEqual([{ blockType, text }]);
  });

  it("gives nothing for white space only", () => {
    expect(captured_blocks(" \n\t\n")).toEqual([]);
  });
});
