// The block types of the page editor and the making of new blocks.
import type { Block, BlockProps } from "../../lib/types";
import { default_block_props } from "./block-props";
import { compute_plain_text } from "./block-text";
import { new_block_id } from "./block-id";

export { new_block_id };

export const BLOCK_TYPES = [
  "paragraph",
  "heading1",
  "heading2",
  "heading3",
  "todo",
  "bullet",
  "numbered",
  "toggle",
  "quote",
  "callout",
  "code",
  "mermaid",
  "math",
  "divider",
  "table",
  "image",
  "bookmark",
  "embed",
  "file",
  "ref",
] as const;

export type BlockType = (typeof BLOCK_TYPES)[number];

/** Inline HTML in `content`, edited in a contentEditable element. */
export const RICH_TYPES: ReadonlySet<string> = new Set([
  "paragraph",
  "heading1",
  "heading2",
  "heading3",
  "todo",
  "bullet",
  "numbered",
  "toggle",
  "quote",
  "callout",
]);

/** Source text in `content`. */
export const RAW_TYPES: ReadonlySet<string> = new Set(["code", "mermaid", "math"]);

/** Empty `content`; everything lives in `props`. */
export const WIDGET_TYPES: ReadonlySet<string> = new Set([
  "divider",
  "table",
  "image",
  "bookmark",
  "embed",
  "file",
  "ref",
]);

export const BLOCK_COLORS = [
  "default",
  "gray",
  "brown",
  "amber",
  "green",
  "blue",
  "purple",
  "red",
] as const;

export function is_rich_type(type: string): boolean {
  return RICH_TYPES.has(type);
}

export function is_raw_type(type: string): boolean {
  return RAW_TYPES.has(type);
}

export function now_iso(): string {
  return new Date().toISOString();
}

/** A fresh block of `type` with the type's default props; `sortOrder` is set when committed. */
export function new_block(
  pageId: string,
  type: string,
  content = "",
  props: BlockProps = {},
): Block {
  const blockProps = default_block_props(type, props);
  const now = now_iso();
  return {
    id: new_block_id(),
    pageId,
    blockType: type,
    content,
    plainText: compute_plain_text(type, content, blockProps),
    props: blockProps,
    sortOrder: 0,
    createdAt: now,
    updatedAt: now,
  };
}

/** The block with new content or props: `plainText` and `updatedAt` follow. */
export function changed_block(
  block: Block,
  change: { blockType?: string; content?: string; props?: BlockProps },
): Block {
  const blockType = change.blockType ?? block.blockType;
  const content = change.content ?? block.content;
  const props = change.props ?? block.props;
  return {
    ...block,
    blockType,
    content,
    props,
    plainText: compute_plain_text(blockType, content, props),
    updatedAt: now_iso(),
  };
}
