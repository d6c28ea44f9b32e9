// The outline of a page: its headings, which one the reader is in, and where a heading sits in
// the Markdown source.
import type { Block } from "../../lib/types";
import { html_to_text } from "../model/block-text";

export interface OutlineEntry {
  blockId: string;
  level: 1 | 2 | 3;
  /** The heading's text; empty for an empty heading. */
  text: string;
}

const LEVELS: Readonly<Record<string, 1 | 2 | 3>> = { heading1: 1, heading2: 2, heading3: 3 };

export function outline_title(entry: OutlineEntry): string {
  return entry.text || "无标题章节";
}

export function outline_entries(blocks: readonly Block[]): OutlineEntry[] {
  return blocks.flatMap((block) => {
    const level = LEVELS[block.blockType];
    if (level === undefined) return [];
    return [{ blockId: block.id, level, text: html_to_text(block.content) }];
  });
}

/** The nearest heading at or above the focused block; the first heading without one. */
export function active_outline_id(
  blocks: readonly Block[],
  entries: readonly OutlineEntry[],
  focusedBlockId: string | null,
): string | null {
  const first = entries[0]?.blockId ?? null;
  if (focusedBlockId === null) return first;
  const headings = new Set(entries.map((entry) => entry.blockId));
  const focusedIndex = blocks.findIndex((block) => block.id === focusedBlockId);
  if (focusedIndex === -1) return first;
  for (let index = focusedIndex; index >= 0; index -= 1) {
    const id = blocks[index]?.id;
    if (id !== undefined && headings.has(id)) return id;
  }
  return null;
}

/**
 * The offset right after the first line of the source that is the heading's Markdown ("## " and
 * its text), or null. Whole lines only, so "# A" is not found inside "## A" or "# AB".
 */
export function heading_source_offset(source: string, entry: OutlineEntry): number | null {
  const line = `${"#".repeat(entry.level)} ${entry.text}`;
  let lineStart = 0;
  for (const text of source.split("\n")) {
    if (text === line) return lineStart + text.length;
    lineStart += text.length + 1;
  }
  return null;
}
