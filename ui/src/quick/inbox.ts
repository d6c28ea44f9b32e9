// The inbox page that quick capture and the server inbox append to, and the rule that turns a
// captured text into blocks.
import { create_page, get_page_detail, list_pages, upsert_block } from "../lib/commands/pages";
import { get_settings, set_setting } from "../lib/commands/workspace";
import type { Page } from "../lib/types";

export const INBOX_SETTING = "quickCapture.inboxId";
export const INBOX_TITLE = "收件箱";

// An empty box, "[]" or "[ ]", optionally after "-" or "*", followed by a blank.
const TODO_MARKER = /^\s*(?:[-*]\s*)?\[\s?\]\s+/;

export interface CapturedBlock {
  blockType: "todo" | "paragraph";
  text: string;
}

function escape_html(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/**
 * The blocks of a captured text: blank lines at either end dropped, those between kept as empty
 * paragraphs, lines starting with an empty box become to-dos without it.
 */
export function captured_blocks(text: string): CapturedBlock[] {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  const blank = (line: string) => line.trim() === "";
  let first = 0;
  let end = lines.length;
  while (first < end && blank(lines[first] ?? "")) first += 1;
  while (end > first && blank(lines[end - 1] ?? "")) end -= 1;
  return lines.slice(first, end).map((line) => {
    const marker = TODO_MARKER.exec(line);
    return marker === null
      ? { blockType: "paragraph", text: line }
      : { blockType: "todo", text: line.slice(marker[0].length) };
  });
}

/** The stored inbox when it is still a live page, else the first top-level "收件箱", else a new one. */
export async function resolve_inbox(): Promise<Page> {
  const [pages, settings] = await Promise.all([list_pages(), get_settings()]);
  const storedId = settings[INBOX_SETTING] ?? "";
  let inbox =
    pages.find((page) => page.id === storedId) ??
    pages.find((page) => page.parentId === null && page.title === INBOX_TITLE);
  inbox ??= await create_page({ parentId: null, title: INBOX_TITLE, icon: "📥", pageType: "doc" });
  if (inbox.id !== storedId) await set_setting(INBOX_SETTING, inbox.id);
  return inbox;
}

/** Appends the text's blocks after the inbox's last block, one at a time, and answers the inbox. */
export async function append_to_inbox(text: string): Promise<Page> {
  const inbox = await resolve_inbox();
  const { blocks } = await get_page_detail(inbox.id);
  let sortOrder = blocks.reduce((top, block) => Math.max(top, block.sortOrder + 1), 0);
  for (const block of captured_blocks(text)) {
    await upsert_block({
      pageId: inbox.id,
      blockType: block.blockType,
      content: escape_html(block.text),
      plainText: block.text,
      props: block.blockType === "todo" ? { checked: false } : {},
      sortOrder,
    });
    sortOrder += 1;
  }
  return inbox;
}
