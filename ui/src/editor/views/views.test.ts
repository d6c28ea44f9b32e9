import { describe, expect, it } from "vitest";
import { default_keymap } from "../../lib/shortcuts/keymap";
import type { Block } from "../../lib/types";
import { test_block as block } from "../model/block-fixture";
import {
  active_outline_id,
  heading_source_offset,
  outline_entries,
  outline_title,
} from "./outline";
import { blocks_from_markdown_text, page_markdown_from_blocks } from "../markdown";
import {
  reconcile_block_ids,
  reconcile_source_blocks,
  source_read_back,
} from "./reconcile-block-ids";
import { source_hint, source_key_edit } from "./source-view";
import {
  indent_lines,
  link_selection,
  SOURCE_MARKS,
  toggle_marks,
  type MarkdownMarks,
  type TextEdit,
} from "./source-editing";

describe("reconcile_block_ids", () => {
  const old = [
    block("h", "heading1", "Title"),
    block("p1", "paragraph", "first"),
    block("p2", "paragraph", "second"),
    block("c", "code", "x", { language: "ts", wordWrap: true }),
  ];
  // What reading the Markdown back gives: fresh ids everywhere.
  const reread = (changes: Record<number, string> = {}) =>
    old.map((item, index) =>
      block(`new-${index}`, item.blockType, changes[index] ?? item.content, item.props),
    );

  it("keeps every old block when nothing changed", () => {
    const result = reconcile_block_ids(old, reread());
    result.forEach((item, index) => expect(item).toBe(old[index]));
  });

  it("edits only the changed block and keeps its id and creation time", () => {
    const result = reconcile_block_ids(old, reread({ 2: "second, edited" }));
    expect(result.map((item) => item.id)).toEqual(["h", "p1", "p2", "c"]);
    expect(result[2]).toMatchObject({
      content: "second, edited",
      createdAt: "created-p2",
      updatedAt: "updated-new-2",
    });
    for (const index of [0, 1, 3]) expect(result[index]).toBe(old[index]);
  });

  it("compares props regardless of key order", () => {
    const next = reread();
    next[3] = block("new-3", "code", "x", { wordWrap: true, language: "ts" });
    expect(reconcile_block_ids(old, next)[3]).toBe(old[3]);
  });

  it("keeps the ids around an inserted block", () => {
    const next = reread();
    next.splice(2, 0, block("added", "quote", "new"));
    expect(reconcile_block_ids(old, next).map((item) => item.id)).toEqual([
      "h",
      "p1",
      "added",
      "p2",
      "c",
    ]);
  });

  it("gives a changed type a new block", () => {
    const next = reread();
    next[1] = block("new-1", "quote", "first");
    expect(reconcile_block_ids(old, next).map((item) => item.id)).toEqual([
      "h",
      "new-1",
      "p2",
      "c",
    ]);
  });

  describe("props the text does not carry", () => {
    const stored = [
      block("t", "todo", "call", { checked: false, dueAt: "2030-01-02T09:00" }),
      block("k", "callout", "note", { calloutIcon: "🔥", color: "red" }),
      block("c", "code", "x = 1", { language: "python", wordWrap: false }),
      block("p", "paragraph", "tail"),
    ];
    // The source view's round: the page written as text, edited, read back.
    const edited = (edit: (text: string) => string) => {
      const text = edit(page_markdown_from_blocks(stored, []));
      const read = blocks_from_markdown_text("page", text, []);
      return reconcile_block_ids(stored, read, source_read_back("page", []));
    };

    it("keeps every untouched block whole when another block is edited", () => {
      const result = edited((text) => text.replace("tail", "tail!"));
      for (const index of [0, 1, 2]) expect(result[index]).toBe(stored[index]);
      expect(result[3]).toMatchObject({ id: "p", content: "tail!" });
    });

    it.each([
      ["call", "call me", 0, { checked: false, dueAt: "2030-01-02T09:00" }],
      ["- [ ] call", "- [x] call", 0, { checked: true, dueAt: "2030-01-02T09:00" }],
      ["🔥 note", "⭐ note", 1, { calloutIcon: "⭐", color: "red" }],
      ["x = 1", "x = 2", 2, { language: "python", wordWrap: false }],
      ["```python", "```ruby", 2, { language: "ruby", wordWrap: false }],
    ])("an edit of %j to %j keeps the props its text cannot express", (from, to, index, props) => {
      const result = edited((text) => text.replace(from, to));
      expect(result[index]?.id).toBe(stored[index]?.id);
      expect(result[index]?.props).toEqual(props);
    });
  });

  describe("lines moved in the source", () => {
    const stored = [
      block("t1", "todo", "call", { checked: false, dueAt: "2030-01-02T09:00" }),
      block("t2", "todo", "write", { checked: false, dueAt: "2030-03-04T18:30" }),
      block("k1", "callout", "hot", { calloutIcon: "🔥", color: "red" }),
      block("k2", "callout", "cold", { calloutIcon: "🔥", color: "blue" }),
      block("p", "paragraph", "tail"),
    ];
    const readBack = source_read_back("page", []);
    const lines = ["- [ ] call", "- [ ] write", "> [!NOTE] 🔥 hot", "> [!NOTE] 🔥 cold", "tail"];
    const read = (order: readonly number[]) =>
      blocks_from_markdown_text("page", order.map((at) => lines[at]).join("\n\n"), []);
    // Each step is one edit of the text, read back against the blocks the one before gave.
    const typed = (steps: readonly (readonly number[])[]) =>
      steps.reduce<readonly Block[]>(
        (shown, order) => reconcile_source_blocks(stored, shown, read(order), readBack),
        stored,
      );

    it.each<[string, number[][], string[]]>([
      ["two to-dos swapped", [[1, 0, 2, 3, 4]], ["t2", "t1", "k1", "k2", "p"]],
      ["two callouts swapped", [[0, 1, 3, 2, 4]], ["t1", "t2", "k2", "k1", "p"]],
      [
        "a line cut and pasted up",
        [
          [0, 1, 2, 3],
          [4, 0, 1, 2, 3],
        ],
        ["p", "t1", "t2", "k1", "k2"],
      ],
      [
        "a to-do cut and pasted at the end",
        [
          [1, 2, 3, 4],
          [1, 2, 3, 4, 0],
        ],
        ["t2", "k1", "k2", "p", "t1"],
      ],
      ["a to-do moved down with the paragraph", [[2, 3, 0, 4, 1]], ["k1", "k2", "t1", "p", "t2"]],
    ])("%s: each line keeps its block", (_name, steps, ids) => {
      const result = typed(steps);
      expect(result.map((item) => item.id)).toEqual(ids);
      for (const item of result) expect(item).toBe(stored.find((old) => old.id === item.id));
    });

    it("a duplicated line is a new block beside the old one", () => {
      const result = typed([[0, 0, 1, 2, 3, 4]]);
      expect(result[0]).toBe(stored[0]);
      expect(result[1]?.id).not.toBe("t1");
      expect(result[1]?.props.dueAt).toBeUndefined();
      expect(result.slice(2)).toEqual(stored.slice(1));
    });
  });

  describe("a line whose kind changes for a keystroke", () => {
    const opened = [
      block("t", "todo", "call", { checked: false, dueAt: "2030-01-02T09:00" }),
      block("k", "callout", "note", { calloutIcon: "🔥", color: "purple" }),
      block("p", "paragraph", "tail"),
    ];
    const readBack = source_read_back("page", []);
    const text = page_markdown_from_blocks(opened, []);
    // Each keystroke reads the whole text, as typed, back against the shown blocks.
    const typed = (shown: readonly Block[], typedText: string) =>
      reconcile_source_blocks(
        opened,
        shown,
        blocks_from_markdown_text("page", typedText, []),
        readBack,
      );

    it.each([
      ["to-do", "- [ ] call", 0],
      ["callout", "> [!", 1],
    ])("a %s line typed on and back is its old block", (_kind, start, index) => {
      const changed = typed(opened, text.replace(start, `x${start}`));
      expect(changed[index]?.blockType).toBe("paragraph");
      const back = typed(changed, text);
      back.forEach((item, at) => expect(item).toBe(opened[at]));
    });

    it("keeps one id for a line whose new kind stays", () => {
      const first = typed(opened, text.replace("- [ ] call", "x- [ ] call"));
      const second = typed(first, text.replace("- [ ] call", "xy- [ ] call"));
      expect(second[0]?.id).toBe(first[0]?.id);
      expect(second[0]?.blockType).toBe("paragraph");
      expect(second.slice(1)).toEqual(opened.slice(1));
    });

    it("never gives two lines one id", () => {
      // The to-do is gone, then a paragraph typed where it was: the opened list places the
      // callout and tail, the current list's ids for them are taken.
      const without = text.slice(text.indexOf(">"));
      const removed = typed(opened, without);
      const added = typed(removed, `new line\n\n${without}`);
      expect(new Set(added.map((item) => item.id)).size).toBe(added.length);
      expect(added.slice(1)).toEqual(opened.slice(1));
    });
  });

  it.each([
    [[], [block("a", "paragraph", "x")]],
    [old, []],
  ])("uses the new list when either is empty", (before, after) =>
    expect(reconcile_block_ids(before, after)).toEqual(after),
  );
});

describe("outline", () => {
  const blocks = [
    block("intro", "paragraph", "intro"),
    block("h1", "heading1", "One &amp; <b>only</b>"),
    block("body", "paragraph", "text"),
    block("h3", "heading3", ""),
    block("tail", "paragraph", "end"),
  ];
  const entries = outline_entries(blocks);

  it("lists the headings with their levels and titles", () => {
    expect(entries.map((entry) => [entry.blockId, entry.level, outline_title(entry)])).toEqual([
      ["h1", 1, "One & only"],
      ["h3", 3, "无标题章节"],
    ]);
  });

  it.each([
    [null, "h1"],
    ["body", "h1"],
    ["h3", "h3"],
    ["tail", "h3"],
    ["intro", null],
    ["gone", "h1"],
  ])("focused %s is in section %s", (focused, active) =>
    expect(active_outline_id(blocks, entries, focused)).toBe(active),
  );

  it.each([
    ["## One\n# One more\n# One\n", { level: 1, text: "One" }, 23],
    ["# One", { level: 1, text: "One" }, 5],
    ["### \n", { level: 3, text: "" }, 4],
    ["text # One", { level: 1, text: "One" }, null],
  ] as const)("finds the heading line in %j", (source, entry, offset) =>
    expect(heading_source_offset(source, { blockId: "x", ...entry })).toBe(offset),
  );
});

describe("source editing", () => {
  const edit = (value: string, selectionStart: number, selectionEnd: number): TextEdit => ({
    value,
    selectionStart,
    selectionEnd,
  });

  it.each([
    // text, selection, outdent, result, selection after
    ["a\nb\nc", [2, 3], false, "a\n  b\nc", [2, 5]],
    ["a\nb\nc", [0, 3], false, "  a\n  b\nc", [0, 7]],
    ["a\nb\n", [0, 2], false, "  a\nb\n", [0, 4]],
    ["    a\n b\n\tc", [0, 11], true, "  a\nb\nc", [0, 7]],
    ["  ab", [3, 3], true, "ab", [0, 1]],
  ] as const)("indents %j at %j (outdent %s)", (text, [start, end], outdent, result, selected) =>
    expect(indent_lines(edit(text, start, end), 2, outdent)).toEqual(
      edit(result, selected[0], selected[1]),
    ),
  );

  const bold = SOURCE_MARKS["format.bold"] as MarkdownMarks;
  it.each([
    ["a word b", [2, 6], bold, "a **word** b", [4, 8]],
    ["a **word** b", [4, 8], bold, "a word b", [2, 6]],
    ["ab", [1, 1], bold, "a**加粗文字**b", [3, 7]],
    ["x", [0, 1], SOURCE_MARKS["format.underline"], "<u>x</u>", [3, 4]],
  ] as const)("marks %j at %j", (text, [start, end], marks, result, selected) =>
    expect(toggle_marks(edit(text, start, end), marks as MarkdownMarks)).toEqual(
      edit(result, selected[0], selected[1]),
    ),
  );

  it("makes a link of the selection with the address selected", () => {
    const linked = link_selection(edit("see docs now", 4, 8));
    expect(linked.value).toBe("see [docs](https://) now");
    expect(linked.value.slice(linked.selectionStart, linked.selectionEnd)).toBe("https://");
  });
});

describe("source keys", () => {
  const keymap = default_keymap();
  const plain = { ctrlKey: false, metaKey: false, altKey: false, shiftKey: false };
  const key = (key: string, code: string, ctrlKey = false) => ({ ...plain, key, code, ctrlKey });
  const text = { value: "ab\ncd", selectionStart: 1, selectionEnd: 1 };
  const selected = { value: "ab\ncd", selectionStart: 0, selectionEnd: 4 };

  it.each([
    ["Tab at the caret", key("Tab", "Tab"), text, "a    b\ncd"],
    ["Tab over lines", key("Tab", "Tab"), selected, "    ab\n    cd"],
    ["Ctrl+B", key("b", "KeyB", true), text, "a**加粗文字**b\ncd"],
    ["Ctrl+K with a selection", key("k", "KeyK", true), selected, "[ab\nc](https://)d"],
    ["Ctrl+K without one", key("k", "KeyK", true), text, null],
    ["a letter", key("x", "KeyX"), text, null],
  ])("%s", (_name, event, edit, value) =>
    expect(source_key_edit(event, edit, keymap, 4)?.value ?? null).toBe(value),
  );

  it("lists the bound chords in the hint", () => {
    expect(source_hint({ ...keymap, "format.italic": "" })).toBe(
      "Ctrl+/ 切换所见即所得 · Ctrl+B 加粗 · Alt+Shift+5 删除线 · Ctrl+Shift+` 代码",
    );
  });
});
