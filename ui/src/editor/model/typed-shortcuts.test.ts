import { describe, expect, it } from "vitest";
import { detect_menu_trigger } from "./menu-trigger";
import { enter_block_shortcut, typed_block_shortcut } from "./typed-shortcuts";

describe("typed shortcuts", () => {
  it.each([
    ["# ", { type: "heading1", removeCount: 2 }],
    ["##\u00a0", { type: "heading2", removeCount: 3 }],
    ["\u200b### ", { type: "heading3", removeCount: 5 }],
    ["* ", { type: "bullet", removeCount: 2 }],
    ["1. ", { type: "numbered", removeCount: 3 }],
    ["[] ", { type: "todo", props: { checked: false }, removeCount: 3 }],
    ["[x] ", { type: "todo", props: { checked: true }, removeCount: 4 }],
    ["> ", { type: "quote", removeCount: 2 }],
    ["---", { type: "divider", removeCount: 3 }],
    ["--- ", { type: "divider", removeCount: 4 }],
    ["$$ ", { type: "math", content: "", removeCount: 3 }],
    ["$$ a+b $$ ", { type: "math", content: "a+b", removeCount: 10 }],
    [
      "```",
      {
        type: "code",
        content: "",
        props: { language: "typescript", wordWrap: true },
        removeCount: 3,
        markSpaceFollows: true,
      },
    ],
    [
      "```py ",
      { type: "code", content: "", props: { language: "python", wordWrap: true }, removeCount: 6 },
    ],
    [
      "```mermaid ",
      { type: "mermaid", content: "", props: { mermaidView: "split" }, removeCount: 11 },
    ],
    [
      "![cat](https://x.test/c.png) ",
      {
        type: "image",
        content: "",
        props: { caption: "cat", url: "https://x.test/c.png", imageWidth: "full" },
        removeCount: 29,
      },
    ],
  ])("%j", (text, expected) => expect(typed_block_shortcut(text)).toEqual(expected));

  it.each(["#", "a # ", "#  ", "```py", "$$", "![x](javascript:alert(1)) ", "----", "- - "])(
    "%j converts nothing",
    (text) => expect(typed_block_shortcut(text)).toBeNull(),
  );
});

describe("Enter rules", () => {
  it.each([
    ["$$", { type: "math", content: "" }],
    [" $$x^2$$ ", { type: "math", content: "x^2" }],
    ["```rs", { type: "code", content: "", props: { language: "rust", wordWrap: true } }],
    ["```MMD", { type: "mermaid", content: "", props: { mermaidView: "split" } }],
    [
      "| a | b |",
      {
        type: "table",
        content: "",
        props: {
          headers: ["a", "b"],
          rows: [
            ["", ""],
            ["", ""],
          ],
        },
      },
    ],
    [
      "|a||c|",
      {
        type: "table",
        content: "",
        props: {
          headers: ["a", "", "c"],
          rows: [
            ["", "", ""],
            ["", "", ""],
          ],
        },
      },
    ],
  ])("%j", (text, expected) => expect(enter_block_shortcut(text)).toEqual(expected));

  it.each(["| --- | :---: |", "||", "| |  |", "a | b", "plain", "```a b"])(
    "%j converts nothing",
    (text) => expect(enter_block_shortcut(text)).toBeNull(),
  );
});

describe("menu trigger", () => {
  it.each([
    ["/", { mode: "slash", query: "", removeCount: 1 }],
    ["note /tab", { mode: "slash", query: "tab", removeCount: 4 }],
    ["x\u00a0/代码", { mode: "slash", query: "代码", removeCount: 3 }],
    ["see [[Proj", { mode: "wikilink", query: "Proj", removeCount: 6 }],
    ["[[a]] then [[", { mode: "wikilink", query: "", removeCount: 2 }],
  ])("%j", (text, expected) => expect(detect_menu_trigger(text)).toEqual(expected));

  it.each([
    ["a/b"],
    ["/" + "x".repeat(25)],
    ["/a/"],
    ["[[done]]"],
    ["[[" + "y".repeat(41)],
    ["[[two\nlines"],
  ])("%j opens nothing", (text) => expect(detect_menu_trigger(text)).toBeNull());
});
