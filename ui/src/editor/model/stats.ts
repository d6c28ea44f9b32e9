// The text statistics of a page, reported by the editor and shown in the status bar.
import type { Block } from "../../lib/types";

export interface EditorStats {
  words: number;
  chars: number;
  lines: number;
  readingMinutes: number;
  blockCount: number;
}

export const EMPTY_STATS: EditorStats = {
  words: 0,
  chars: 0,
  lines: 1,
  readingMinutes: 1,
  blockCount: 0,
};

const WORDS_PER_MINUTE = 300;
const CJK = /[\u4e00-\u9fff\u3400-\u4dbf\uf900-\ufaff]/g;
// A word may run across one apostrophe or hyphen that more word characters follow ("don't").
const WORD = /[A-Za-z0-9_]+(?:['\u2019-][A-Za-z0-9_]+)*/g;

/** Every CJK character is one word; other text counts runs of letters, digits and "_". */
export function count_words(text: string): number {
  const cjk = text.match(CJK)?.length ?? 0;
  const others = text.replace(CJK, " ").match(WORD)?.length ?? 0;
  return cjk + others;
}

/** `markdown`: the page's Markdown text when it is what the user sees; its lines are counted. */
export function compute_editor_stats(
  blocks: readonly Block[],
  markdown?: string | null,
): EditorStats {
  const text = blocks
    .map((block) => block.plainText)
    .filter((plain) => plain !== "")
    .join("\n");
  const words = count_words(text);
  const lines =
    markdown !== undefined && markdown !== null && markdown !== ""
      ? markdown.split("\n").length
      : blocks.reduce((sum, block) => sum + block.plainText.split("\n").length, 0);
  return {
    words,
    chars: text.replace(/\n/g, "").length,
    lines: Math.max(1, lines),
    readingMinutes: words === 0 ? 1 : Math.max(1, Math.ceil(words / WORDS_PER_MINUTE)),
    blockCount: blocks.length,
  };
}
