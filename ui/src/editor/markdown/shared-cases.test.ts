// @vitest-environment happy-dom
// The table of Markdown cases that the back end's Markdown tests read too. A case's "interface"
// key names the one direction the interface shares ("read" or "write"), or "none" where only the
// back end's reader and writer behave so; without it the interface shares both.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { Block, BlockProps } from "../../lib/types";
import { blocks_from_markdown_text, page_markdown_from_blocks } from "./index";

interface CaseBlock {
  blockType: string;
  content: string;
  plainText: string;
  props?: BlockProps;
}

interface MarkdownCase {
  name: string;
  interface?: "read" | "write" | "none";
  markdown: string;
  blocks: CaseBlock[];
  back?: string;
}

const casesPath = fileURLToPath(import.meta.url).replace(
  /ui\/src\/.*$/,
  "testdata/markdown_cases.json",
);
const cases = JSON.parse(readFileSync(casesPath, "utf8")) as MarkdownCase[];
const shares = (direction: "read" | "write") =>
  cases.filter((entry) => (entry.interface ?? direction) === direction);

describe("shared Markdown cases", () => {
  it.each(shares("read"))("reads $name", ({ markdown, blocks }) => {
    const read = blocks_from_markdown_text("page", markdown, []);
    // A type's default props come along in the interface; the case names the ones it checks.
    const expected = blocks.map((block) => ({
      blockType: block.blockType,
      content: block.content,
      plainText: block.plainText,
      props: expect.objectContaining(block.props ?? {}) as unknown,
    }));
    expect(read).toMatchObject(expected);
    expect(read).toHaveLength(blocks.length);
  });

  it.each(shares("write"))("writes $name", ({ markdown, blocks, back }) => {
    const given: Block[] = blocks.map((block, index) => ({
      ...block,
      props: block.props ?? {},
      id: `b${index}`,
      pageId: "page",
      sortOrder: index,
      createdAt: "",
      updatedAt: "",
    }));
    // The back end ends its documents with a line feed; the source view's text has none.
    expect(page_markdown_from_blocks(given, [])).toBe((back ?? markdown).replace(/\n$/, ""));
  });
});
