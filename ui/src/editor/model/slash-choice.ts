// What choosing a slash-menu entry does to the block list.
import type { Block } from "../../lib/types";
import { DEFAULT_MERMAID_SOURCE } from "../diagram/mermaid-source";
import { is_blank_content } from "./block-text";
import { changed_block, is_rich_type, new_block } from "./block-types";
import { turn_into_edit, update_block, type ListEdit } from "./block-list";

/**
 * A block with text keeps it and gets the new widget or source block after it; otherwise the
 * block itself becomes the chosen type. `content` is the block's content once the "/" and the
 * query are gone.
 */
export function slash_choice_edit(
  blocks: readonly Block[],
  id: string,
  type: string,
  content: string,
): ListEdit {
  const withText = update_block(blocks, id, (block) =>
    block.content === content ? block : changed_block(block, { content }),
  );
  const index = withText.findIndex((block) => block.id === id);
  const block = withText[index];
  if (block === undefined) return { blocks: withText, caret: null };
  if (!is_blank_content(content) && !is_rich_type(type)) {
    const added =
      type === "mermaid"
        ? new_block(block.pageId, type, DEFAULT_MERMAID_SOURCE)
        : new_block(block.pageId, type);
    const after = [added];
    if (type === "divider") after.push(new_block(block.pageId, "paragraph"));
    const caretBlock = after[after.length - 1] ?? added;
    return {
      blocks: [...withText.slice(0, index + 1), ...after, ...withText.slice(index + 1)],
      caret: { id: caretBlock.id, placement: "start" },
    };
  }
  if (type === "code" || type === "math") return turn_into_edit(withText, id, type, "");
  if (type === "mermaid") {
    return turn_into_edit(withText, id, type, DEFAULT_MERMAID_SOURCE, { mermaidView: "preview" });
  }
  return turn_into_edit(withText, id, type);
}
