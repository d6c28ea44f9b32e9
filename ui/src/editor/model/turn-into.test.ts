import { describe, expect, it } from "vitest";
import type { Block } from "../../lib/types";
import { DEFAULT_MERMAID_SOURCE } from "../diagram/mermaid-source";
import { turn_block_into } from "./turn-into";

function block(blockType: string, content: string, props: Block["props"] = {}): Block {
  return {
    id: "b1",
    pageId: "p",
    blockType,
    content,
    plainText: "",
    sortOrder: 0,
    createdAt: "2024-01-01T00:00:00.000Z",
    updatedAt: "2024-01-01T00:00:00.000Z",
    props,
  };
}

describe("turn into", () => {
  it.each([
    ["code to paragraph escapes", block("code", "a < b\nc"), "paragraph", "a &lt; b<br>c"],
    ["paragraph to code takes text", block("paragraph", "<b>x</b> &amp; y"), "code", "x & y"],
    ["math to code keeps text", block("math", "<b>"), "code", "<b>"],
    ["heading keeps HTML", block("heading1", "<i>t</i>"), "quote", "<i>t</i>"],
    ["divider empties", block("paragraph", "text"), "divider", ""],
  ])("%s", (_name, source, type, content) => {
    const result = turn_block_into(source, type);
    expect(result.content).toBe(content);
    expect(result.blockType).toBe(type);
    expect(result.id).toBe("b1");
    expect(result.createdAt).toBe(source.createdAt);
    expect(result.updatedAt).not.toBe(source.updatedAt);
  });

  it("takes a single web address as a bookmark's url", () => {
    const result = turn_block_into(block("paragraph", "https://example.com/a"), "bookmark");
    expect(result.props).toEqual({ url: "https://example.com/a" });
    expect(result.content).toBe("");
    expect(result.plainText).toBe("https://example.com/a");
  });

  it("keeps an address given in the props and ignores text that is not one address", () => {
    expect(
      turn_block_into(block("paragraph", "https://a.test"), "image", undefined, { url: "u" }).props
        .url,
    ).toBe("u");
    expect(turn_block_into(block("paragraph", "see https://a.test"), "embed").props.url).toBe("");
  });

  it("carries the colour and sets a to-do's check from the extra props", () => {
    const result = turn_block_into(block("paragraph", "x", { color: "red" }), "todo", "y", {
      checked: true,
    });
    expect(result.props).toEqual({ color: "red", checked: true });
    expect(result.content).toBe("y");
    expect(result.plainText).toBe("y");
  });

  it("gives an empty block turned into a diagram the example diagram", () => {
    expect(turn_block_into(block("paragraph", ""), "mermaid").content).toBe(DEFAULT_MERMAID_SOURCE);
    expect(turn_block_into(block("paragraph", ""), "mermaid", "graph LR").content).toBe("graph LR");
  });

  it("keeps given source for math", () => {
    expect(turn_block_into(block("paragraph", "x"), "math", "a<b").content).toBe("a<b");
  });
});
