// Block records as the browser store keeps them, and the text links and search read.
import { compute_plain_text, html_to_text } from "../../editor/model/block-text";
import type { Block } from "../types";
import { new_id, now_iso } from "./local-store";

export { CODE_LIKE } from "../block-tags";

/** A made block's plain text: its own text, without a toggle's hidden lines. */
function seed_plain_text(
  blockType: string,
  content: string,
  props: Record<string, unknown>,
): string {
  const text = (key: string) => (typeof props[key] === "string" ? props[key] : "");
  switch (blockType) {
    case "table":
    case "code":
    case "math":
    case "mermaid":
      return compute_plain_text(blockType, content, props);
    case "image":
      return text("caption") || html_to_text(content) || text("url");
    case "bookmark":
      return joined(text("bookmarkTitle"), text("bookmarkDesc"), text("url"));
    case "embed":
      return joined(text("caption"), text("url"));
    default:
      return html_to_text(content);
  }
}

export function make_block(
  pageId: string,
  sortOrder: number,
  blockType: string,
  content: string,
  props: Record<string, unknown> = {},
  id = new_id("blk"),
): Block {
  const now = now_iso();
  return {
    id,
    pageId,
    blockType,
    content,
    plainText: seed_plain_text(blockType, content, props),
    props,
    sortOrder,
    createdAt: now,
    updatedAt: now,
  };
}

function prop(block: Block, key: string): string {
  const value = block.props[key];
  return typeof value === "string" ? value : "";
}

function joined(...texts: string[]): string {
  return texts.filter((text) => text !== "").join(" ");
}

/** The text that links and search read from a block. */
export function block_text(block: Block): string {
  switch (block.blockType) {
    case "code":
    case "math":
    case "mermaid":
      return block.content || block.plainText;
    case "table":
      return block.plainText || compute_plain_text("table", "", block.props);
    case "image":
      return prop(block, "caption") || block.plainText || prop(block, "url");
    case "bookmark":
      return (
        joined(prop(block, "bookmarkTitle"), prop(block, "bookmarkDesc"), prop(block, "url")) ||
        block.plainText
      );
    case "embed":
      return joined(prop(block, "caption"), prop(block, "url")) || block.plainText;
    default:
      return block.plainText || html_to_text(block.content);
  }
}

/** The text a block was saved with, for tags and to-dos. */
export function stored_block_text(block: Block): string {
  return block.plainText || html_to_text(block.content);
}
