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
/** How long one slice of a long page's count may hold the page before it yields. */
const SLICE_MS = 8;

function is_cjk(code: number): boolean {
  return (
    (code >= 0x4e00 && code <= 0x9fff) ||
    (code >= 0x3400 && code <= 0x4dbf) ||
    (code >= 0xf900 && code <= 0xfaff)
  );
}

function is_word_code(code: number | undefined): boolean {
  if (code === undefined) return false;
  return (
    (code >= 0x61 && code <= 0x7a) ||
    (code >= 0x41 && code <= 0x5a) ||
    (code >= 0x30 && code <= 0x39) ||
    code === 0x5f
  );
}

// Apostrophe, right single quote and hyphen.
function is_joiner(code: number): boolean {
  return code === 0x27 || code === 0x2019 || code === 0x2d;
}

/**
 * Every CJK character is one word; other text counts runs of letters, digits and "_", a run
 * going on across one apostrophe or hyphen that more of them follow ("don't"). Read character by
 * character: a megabyte page counts without building its words.
 */
export function count_words(text: string): number {
  let words = 0;
  let index = 0;
  while (index < text.length) {
    const code = text.charCodeAt(index);
    if (is_cjk(code)) {
      words += 1;
      index += 1;
      continue;
    }
    if (!is_word_code(code)) {
      index += 1;
      continue;
    }
    words += 1;
    for (;;) {
      while (is_word_code(text.charCodeAt(index))) index += 1;
      const next = text.charCodeAt(index);
      if (!is_joiner(next) || !is_word_code(text.charCodeAt(index + 1))) break;
      index += 1;
    }
  }
  return words;
}

interface Counts {
  words: number;
  chars: number;
  lines: number;
}

// A block is a new object when it changes: a key in a long page counts that block again only.
const counted = new WeakMap<Block, { text: string; counts: Counts }>();

function block_counts(block: Block): Counts {
  const text = block.plainText;
  const kept = counted.get(block);
  if (kept !== undefined && kept.text === text) return kept.counts;
  let breaks = 0;
  for (let at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1)) breaks += 1;
  const counts = { words: count_words(text), chars: text.length - breaks, lines: breaks + 1 };
  counted.set(block, { text, counts });
  return counts;
}

function add(total: Counts, counts: Counts): void {
  total.words += counts.words;
  total.chars += counts.chars;
  total.lines += counts.lines;
}

function stats_of(total: Counts, blockCount: number, markdown?: string | null): EditorStats {
  const { words, chars } = total;
  const lines =
    markdown !== undefined && markdown !== null && markdown !== ""
      ? markdown.split("\n").length
      : total.lines;
  return {
    words,
    chars,
    lines: Math.max(1, lines),
    readingMinutes: words === 0 ? 1 : Math.max(1, Math.ceil(words / WORDS_PER_MINUTE)),
    blockCount,
  };
}

/** `markdown`: the page's Markdown text when it is what the user sees; its lines are counted. */
export function compute_editor_stats(
  blocks: readonly Block[],
  markdown?: string | null,
): EditorStats {
  const total = { words: 0, chars: 0, lines: 0 };
  for (const block of blocks) add(total, block_counts(block));
  return stats_of(total, blocks.length, markdown);
}

/**
 * `compute_editor_stats` a slice at a time, yielding to the page between slices, so a long page
 * never holds it; `done` gets the result. Returns what stops it.
 */
export function count_editor_stats(
  blocks: readonly Block[],
  markdown: string | null | undefined,
  done: (stats: EditorStats) => void,
): () => void {
  const total = { words: 0, chars: 0, lines: 0 };
  let index = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const slice = () => {
    const until = performance.now() + SLICE_MS;
    while (index < blocks.length) {
      add(total, block_counts(blocks[index] as Block));
      index += 1;
      if (index % 64 === 0 && performance.now() > until) {
        timer = setTimeout(slice, 0);
        return;
      }
    }
    timer = null;
    done(stats_of(total, blocks.length, markdown));
  };
  slice();
  return () => {
    if (timer !== null) clearTimeout(timer);
  };
}
