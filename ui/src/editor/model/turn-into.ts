// Turning a block into another type: the slash menu, typed shortcuts, Enter rules, the action menu
// and the turn-into chords all go through here, so a conversion looks the same from every door.
import type { Block, BlockProps } from "../../lib/types";
import { default_block_props } from "./block-props";
import { html_to_text } from "./block-text";
import { changed_block, is_raw_type, is_rich_type } from "./block-types";

const URL_TYPES = new Set(["image", "bookmark", "embed"]);
const EMPTY_CONTENT_TYPES = new Set(["divider", "table", "image", "bookmark", "embed"]);
const SINGLE_WEB_ADDRESS = /^https?:\/\/\S+$/i;

export function escape_html(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

/** Source text shown in a rich-text block: escaped, line feeds as line breaks. */
export function text_to_html(text: string): string {
  return escape_html(text).replace(/\n/g, "<br>");
}

function converted_content(block: Block, type: string, given: string | undefined): string {
  const content = given ?? block.content;
  const fromRaw = is_raw_type(block.blockType);
  if (is_raw_type(type) && !fromRaw) {
    return type === "code" || given === undefined ? html_to_text(content) : content;
  }
  if (fromRaw && is_rich_type(type)) return text_to_html(content);
  if (EMPTY_CONTENT_TYPES.has(type)) return "";
  return content;
}

/**
 * The block as `type`, keeping its id and `createdAt`. A single web address in the old text
 * becomes the `url` of an image, bookmark or embed that has none.
 */
export function turn_block_into(
  block: Block,
  type: string,
  content?: string,
  extraProps: BlockProps = {},
): Block {
  const props = default_block_props(type, { ...block.props, ...extraProps });
  if (URL_TYPES.has(type) && (typeof props.url !== "string" || props.url === "")) {
    const text = html_to_text(content ?? block.content).trim();
    if (SINGLE_WEB_ADDRESS.test(text)) props.url = text;
  }
  return changed_block(block, {
    blockType: type,
    content: converted_content(block, type, content),
    props,
  });
}
