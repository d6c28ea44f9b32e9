// Pages and blocks for the Markdown tests.
import { block_with } from "../model/test-blocks";
import type { Block, BlockProps, Page } from "../../lib/types";

export function test_page(id: string, title: string, change: Partial<Page> = {}): Page {
  return {
    id,
    parentId: null,
    title,
    icon: "",
    cover: null,
    pageType: "doc",
    isFavorite: false,
    isTrashed: false,
    sortOrder: 0,
    createdAt: "",
    updatedAt: "",
    ...change,
  };
}

export function test_block(blockType: string, content = "", props: BlockProps = {}): Block {
  const id = `${blockType}-${content}`;
  return block_with({ id, pageId: "page", blockType, content, plainText: "", props });
}

/** The blocks in the order given, as the editor numbers them. */
export function in_order(blocks: Block[]): Block[] {
  return blocks.map((block, index) => ({ ...block, sortOrder: index }));
}
