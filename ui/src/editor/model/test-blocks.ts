// Block records for tests: every field a block has, with the given ones over the defaults.
import type { Block } from "../../lib/types";

export function block_with(fields: Partial<Block>): Block {
  const content = fields.content ?? "";
  return {
    id: "b",
    pageId: "p",
    blockType: "paragraph",
    content,
    plainText: content,
    props: {},
    sortOrder: 0,
    createdAt: "",
    updatedAt: "",
    ...fields,
  };
}
