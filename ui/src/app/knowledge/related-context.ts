// The related panel's context: the open page, or the open local Markdown file, with its text.
import type { LocalDocument } from "../../lib/commands/local-files";
import { RAW_TYPES } from "../../editor/model/block-types";
import type { PageDetail } from "../../lib/types";
import type { KbRelatedContext } from "./kb-commands";

export const CONTEXT_CHARS = 6000;

/** The first `limit` characters, never cutting a character in two. */
export function first_characters(text: string, limit: number): string {
  let count = 0;
  let end = 0;
  for (const character of text) {
    if (count === limit) break;
    count += 1;
    end += character.length;
  }
  return text.slice(0, end);
}

const FENCE = /^\s{0,3}(`{3,}|~{3,}|\$\$)/;

/**
 * Markdown without its fenced code and display-formula blocks: their keywords and commands
 * (`function`, `return`, `frac`) are not what a note is about.
 */
export function prose_of_markdown(markdown: string): string {
  const kept: string[] = [];
  let fence: string | null = null;
  for (const line of markdown.split("\n")) {
    const opening = FENCE.exec(line)?.[1] ?? null;
    if (fence === null) {
      if (opening === null) kept.push(line);
      else if (!(opening === "$$" && line.trim().length > 2 && line.trim().endsWith("$$")))
        fence = opening;
    } else if (opening !== null && opening[0] === fence[0] && opening.length >= fence.length) {
      fence = null;
    }
  }
  return kept.join("\n");
}

export function related_context(
  detail: PageDetail | null,
  local: LocalDocument | null,
): KbRelatedContext | null {
  if (local !== null) {
    return {
      sourceKind: "mounted_file",
      refId: local.filePath,
      title: local.title,
      contentText: first_characters(prose_of_markdown(local.markdown), CONTEXT_CHARS),
    };
  }
  if (detail === null) return null;
  const text = detail.blocks
    .filter((block) => !RAW_TYPES.has(block.blockType))
    .map((block) => block.plainText)
    .filter((plain) => plain !== "")
    .join("\n");
  return {
    sourceKind: "workspace_page",
    refId: detail.page.id,
    title: detail.page.title,
    contentText: first_characters(text, CONTEXT_CHARS),
  };
}
