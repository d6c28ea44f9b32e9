// The "#tag" rule of block texts, shared by the browser store's tag index and the window's check
// of whether the open page's tags changed.
import type { Block } from "./types";

/** Block types whose text is code or a formula: their text holds no tags. */
export const CODE_LIKE = new Set(["code", "math", "mermaid"]);

const TAG_BOUNDARY = /[\p{L}\p{N}#&/\\_\-.@:=?]/u;
const TAG_BODY = /^[\p{L}\p{N}_\-/]+/u;

/** The tags written in a text: "#" at a boundary, then letters, digits, "_", "-" and "/". */
export function extract_tags(text: string): string[] {
  const tags: string[] = [];
  for (let at = text.indexOf("#"); at !== -1; at = text.indexOf("#", at + 1)) {
    const before = at === 0 ? "" : (text[at - 1] ?? "");
    if (before !== "" && !/\s/u.test(before) && TAG_BOUNDARY.test(before)) continue;
    const body = TAG_BODY.exec(text.slice(at + 1))?.[0] ?? "";
    const tag = body.replace(/[/-]+$/u, "");
    const length = [...tag].length;
    if (length < 1 || length > 50 || tag.startsWith("/") || tag.includes("//")) continue;
    if (/^\p{N}+$/u.test(tag)) continue;
    tags.push(tag);
  }
  return tags;
}

/** The blocks' tags by lower-cased key, each with its first spelling, in reading order. */
export function tags_of_blocks(
  blocks: Iterable<Block>,
  text_of: (block: Block) => string,
): Map<string, string> {
  const tags = new Map<string, string>();
  for (const block of blocks) {
    if (CODE_LIKE.has(block.blockType)) continue;
    const text = text_of(block);
    if (!text.includes("#")) continue;
    for (const tag of extract_tags(text)) {
      const key = tag.toLowerCase();
      if (!tags.has(key)) tags.set(key, tag);
    }
  }
  return tags;
}
