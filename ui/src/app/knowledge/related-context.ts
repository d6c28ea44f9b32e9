// The related panel's context: the open page, or the open local Markdown file, with its text.
import type { LocalDocument } from "../../lib/commands/local-files";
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

export function related_context(
  detail: PageDetail | null,
  local: LocalDocument | null,
): KbRelatedContext | null {
  if (local !== null) {
    return {
      sourceKind: "mounted_file",
      refId: local.filePath,
      title: local.title,
      contentText: first_characters(local.markdown, CONTEXT_CHARS),
    };
  }
  if (detail === null) return null;
  const text = detail.blocks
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
