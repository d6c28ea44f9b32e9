// A block for tests: fixed times named after the id, so a test can tell which block a time came
// from.
import type { Block, BlockProps } from "../../lib/types";

export function test_block(
  id: string,
  blockType: string,
  content = "",
  props: BlockProps = {},
): Block {
  return {
    id,
    pageId: "page",
    blockType,
    content,
    plainText: content,
    props,
    sortOrder: 0,
    createdAt: `created-${id}`,
    updatedAt: `updated-${id}`,
  };
}
