// Turning a block into another type: the slash menu, typed shortcuts, Enter rules, the action menu
// and the turn-into chords all go through here, so a conversion looks the same from every door.
import type { Block, BlockProps } from "../../lib/types";
import { DEFAULT_MERMAID_SOURCE } from "../diagram/mermaid-source";
import { plain_text_to_html } from "../inline";
import { default_block_props } from "./block-props";
import { html_to_text } from "./block-text";
import { changed_block, is_raw_type, is_rich_type } from "./block-types";

const URL_TYPES = new Set(["image", "bookmark", "embed"]);
const EMPTY_CONTENT_TYPES = new Set(["divider", "table", "image", "bookmark", "embed"]);
const SINGLE_WEB_ADDRESS = /^https?:\/\/\S+$/i;

function converted_content(block: Block, type: string, given: string | undefined): string {
  const content = given ?? block.content;
  const fromRaw = is_raw_type(block.blockType);
  if (is_raw_type(type) && !fromRaw) {
    const text = type === "code" || given === undefined ? html_to_text(content) : content;
    // A new diagram starts from an example rather than a blank box.
    if (type === "mermaid" && given === undefined && text.trim() === "") {
      return DEFAULT_MERMAID_SOURCE;
    }
    return text;
  }
  if (fromRaw && is_rich_type(type)) return plain_text_to_html(content);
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
