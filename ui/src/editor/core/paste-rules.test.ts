import { block_with } from "../model/test-blocks";
import { describe, expect, it } from "vitest";
import type { Block } from "../../lib/types";
import { markdown_paste_edit, pasted_image_name } from "./paste";

function block(id: string, blockType = "paragraph", content = ""): Block {
  return block_with({ id, blockType, content });
}

describe("pasted image names", () => {
  it.each([
    [
      { name: "image.PNG", type: "image/png" },
      { fileName: "paste-7.png", caption: "" },
    ],
    [
      { name: "image.jpeg", type: "image/svg+xml" },
      { fileName: "paste-7.svgxml", caption: "" },
    ],
    [
      { name: "", type: "" },
      { fileName: "paste-7.png", caption: "" },
    ],
    [
      { name: "cat.photo.jpg", type: "image/jpeg" },
      { fileName: "cat.photo.jpg", caption: "cat.photo" },
    ],
  ])("%j", (file, expected) => expect(pasted_image_name(file, 7)).toEqual(expected));
});

describe("Markdown paste placement", () => {
  it("replaces an empty paragraph and puts the caret at the end of the last block", () => {
    const edit = markdown_paste_edit([block("a"), block("b")], "b", [block("x", "heading1", "t")]);
    expect(edit?.blocks.map((entry) => entry.id)).toEqual(["a", "x"]);
    expect(edit?.caret).toEqual({ id: "x", placement: "end" });
  });

  it("follows a block with text and adds a paragraph after a closing divider", () => {
    const edit = markdown_paste_edit([block("a", "paragraph", "t"), block("c")], "a", [
      block("x"),
      block("d", "divider"),
    ]);
    const ids = edit?.blocks.map((entry) => entry.blockType);
    expect(ids).toEqual(["paragraph", "paragraph", "divider", "paragraph", "paragraph"]);
    expect(edit?.caret?.id).toBe(edit?.blocks[3]?.id);
  });

  it("does nothing without parsed blocks", () => {
    expect(markdown_paste_edit([block("a")], "a", [])).toBeNull();
  });
});
