// Counts shown in the status bar for the open document.
import type { Block } from "./types";

export interface DocumentStats {
  words: number;
  chars: number;
  lines: number;
  readingMinutes: number;
  blockCount: number;
}

const RAW_TEXT_TYPES = new Set(["code", "math", "mermaid"]);
const CJK = /[\u4e00-\u9fff\u3400-\u4dbf\uf900-\ufaff]/g;

function strip_tags(html: string): string {
  return html.replace(/<[^>]*>/g, "");
}

export function block_text(block: Pick<Block, "blockType" | "content" | "plainText">): string {
  if (RAW_TEXT_TYPES.has(block.blockType)) return block.content;
  return block.plainText !== "" ? block.plainText : strip_tags(block.content);
}

/** CJK characters count one word each; other text counts white-space separated words. */
export function count_words(text: string): number {
  const cjk = text.match(CJK)?.length ?? 0;
  const others = text
    .replace(CJK, " ")
    .split(/\s+/)
    .filter((word) => word !== "").length;
  return cjk + others;
}

export function document_stats(blocks: readonly Block[]): DocumentStats {
  const text = blocks.map(block_text).join("\n");
  const words = count_words(text);
  return {
    words,
    chars: text.replace(/[\r\n]/g, "").length,
    lines: text === "" ? 0 : text.split("\n").length,
    readingMinutes: Math.max(1, Math.ceil(words / 300)),
    blockCount: blocks.length,
  };
}
