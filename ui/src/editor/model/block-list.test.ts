import { block_with } from "./test-blocks";
import { describe, expect, it } from "vitest";
import type { Block } from "../../lib/types";
import {
  bottom_pad_edit,
  color_props,
  committed_list,
  delete_block,
  drop_block,
  duplicate_block,
  exit_below,
  merge_backwards,
  move_block,
  place_blocks,
  split_block,
  turn_into_edit,
} from "./block-list";
import { slash_choice_edit } from "./slash-choice";

function block(id: string, blockType = "paragraph", content = "", props = {}): Block {
  return block_with({ id, blockType, content, plainText: content.replace(/<[^>]*>/g, ""), props });
}

const ids = (blocks: readonly Block[]) => blocks.map((entry) => entry.id);
const types = (blocks: readonly Block[]) => blocks.map((entry) => entry.blockType);

describe("committing", () => {
  it("never gives an empty list and numbers blocks by position, keeping placed ones", () => {
    const [only] = committed_list([], "p");
    expect(only?.blockType).toBe("paragraph");
    const first = block("a");
    const list = committed_list([first, block("b")], "p");
    expect(list[0]).toBe(first);
    expect(list.map((entry) => entry.sortOrder)).toEqual([0, 1]);
  });
});

describe("split", () => {
  it.each([
    ["bullet", "bullet"],
    ["todo", "todo"],
    ["heading1", "paragraph"],
  ])("a %s continues as %s", (type, next) => {
    const edit = split_block([block("a", type, "ab", { checked: true })], "a", "a", "b");
    expect(types(edit.blocks)).toEqual([type, next]);
    expect(edit.blocks.map((entry) => entry.content)).toEqual(["a", "b"]);
    expect(edit.blocks[1]?.props.checked ?? false).toBe(false);
    expect(edit.caret).toEqual({ id: edit.blocks[1]?.id, placement: "start" });
  });
});

describe("merge backwards", () => {
  it("joins a paragraph into the rich block before it with the caret at the seam", () => {
    const edit = merge_backwards(
      [block("a", "quote", "ab"), block("b", "paragraph", "c")],
      "b",
      "c",
    );
    expect(edit.blocks.map((entry) => [entry.blockType, entry.content])).toEqual([
      ["quote", "abc"],
    ]);
    expect(edit.caret).toEqual({ id: "a", placement: { offset: 2 } });
  });

  it.each([
    ["removes an empty paragraph after a widget", "", ["w"]],
    ["keeps a paragraph with text after a widget", "x", ["w", "b"]],
  ])("%s", (_name, html, expected) => {
    const edit = merge_backwards([block("w", "divider"), block("b", "paragraph", html)], "b", html);
    expect(ids(edit.blocks)).toEqual(expected);
    expect(edit.caret).toEqual({ id: "w", placement: "end" });
  });

  it("turns other types into a paragraph and leaves the first paragraph alone", () => {
    expect(types(merge_backwards([block("h", "heading2", "t")], "h", "t").blocks)).toEqual([
      "paragraph",
    ]);
    expect(merge_backwards([block("a", "paragraph", "t")], "a", "t").caret).toBeNull();
  });
});

describe("structure", () => {
  const list = [block("a"), block("b"), block("c")];

  it("deletes with the caret on a neighbour and keeps one paragraph at the end", () => {
    expect(delete_block(list, "b").caret).toEqual({ id: "a", placement: "end" });
    expect(delete_block(list, "a").caret).toEqual({ id: "b", placement: "start" });
    const last = delete_block([block("x", "heading1", "t")], "x");
    expect(types(last.blocks)).toEqual(["paragraph"]);
    expect(last.blocks[0]?.id).not.toBe("x");
  });

  it("moves, duplicates and exits below", () => {
    expect(ids(move_block(list, "a", 1).blocks)).toEqual(["b", "a", "c"]);
    expect(ids(move_block(list, "a", -1).blocks)).toEqual(["a", "b", "c"]);
    const table = block("t", "table", "", { rows: [["x"]] });
    const copy = duplicate_block([table], "t").blocks[1];
    expect(copy?.props).toEqual(table.props);
    expect(copy?.props.rows).not.toBe(table.props.rows);
    expect(exit_below(list, "a").caret).toEqual({ id: "b", placement: "start" });
    expect(exit_below(list, "c").blocks).toHaveLength(4);
  });

  it.each([
    ["top half", false, ["b", "a", "c"]],
    ["bottom half", true, ["b", "c", "a"]],
  ])("drops onto the %s of a row", (_name, after, expected) => {
    expect(ids(drop_block(list, "a", "c", after) ?? [])).toEqual(expected.slice(0));
  });

  it("reuses a trailing empty paragraph for a click below the blocks", () => {
    expect(bottom_pad_edit(list, "p").caret).toEqual({ id: "c", placement: "end" });
    expect(bottom_pad_edit([block("h", "heading1", "t")], "p").blocks).toHaveLength(2);
  });
});

describe("placing pasted blocks", () => {
  it("replaces an empty target and appends a paragraph after a last new block", () => {
    const image = block("i", "image");
    const result = place_blocks([block("a"), block("b")], "b", [image], true, "p");
    expect(types(result.blocks)).toEqual(["paragraph", "image", "paragraph"]);
    expect(result.trailing).toBe(result.blocks[2]);
    const middle = place_blocks([block("a"), block("b")], "a", [image], false, "p");
    expect(ids(middle.blocks)).toEqual(["a", "i", "b"]);
    expect(middle.trailing).toBeNull();
  });
});

describe("turn into and slash choices", () => {
  it("follows a divider at the end with a paragraph that takes the caret", () => {
    const edit = turn_into_edit([block("a", "paragraph", "x")], "a", "divider");
    expect(types(edit.blocks)).toEqual(["divider", "paragraph"]);
    expect(edit.caret?.id).toBe(edit.blocks[1]?.id);
  });

  it("colours a block and resets it, a callout keeping the value", () => {
    expect(color_props(block("a", "paragraph", "", { color: "red" }), "default")).toEqual({});
    expect(color_props(block("c", "callout"), "default")).toEqual({ color: "default" });
  });

  it.each([
    ["text + divider", "x", "divider", ["paragraph", "divider", "paragraph"]],
    ["text + table", "x", "table", ["paragraph", "table"]],
    ["empty + divider", "", "divider", ["divider", "paragraph"]],
    ["text + heading", "x", "heading1", ["heading1"]],
  ])("%s", (_name, content, type, expected) => {
    const edit = slash_choice_edit([block("a", "paragraph", `${content}/q`)], "a", type, content);
    expect(types(edit.blocks)).toEqual(expected);
    expect(edit.blocks[0]?.content).toBe(type === "divider" && content === "" ? "" : content);
  });
});
