// Markdown files on disk edited in place: opened as blocks, saved back with a check against
// changes other programs made meanwhile.
import { invoke_command } from "../bridge";
import type { Block, Page, SaveBlockItem } from "../types";

export interface LocalDocument {
  filePath: string;
  fileName: string;
  title: string;
  markdown: string;
  blocks: Block[];
  /** The file's modification stamp as the back end reports it. */
  updatedAt: string;
}

const CONFLICT_PREFIX = "Conflict: ";

/** The file changed on disk since `expectedUpdatedAt`; nothing was written. */
export class LocalFileConflictError extends Error {
  override name = "LocalFileConflictError";
  readonly diskUpdatedAt: string;
  constructor(diskUpdatedAt: string) {
    super("文件已被其他程序修改");
    this.diskUpdatedAt = diskUpdatedAt;
  }
}

export const open_local_markdown_file = (filePath: string) =>
  invoke_command<LocalDocument>("open_local_markdown_file", { filePath });

/** Writes the blocks, or the raw text when given (it wins); answers the document as stored. */
export async function save_local_markdown_file(
  filePath: string,
  blocks: SaveBlockItem[] | null,
  rawMarkdown: string | null,
  expectedUpdatedAt: string | null,
): Promise<LocalDocument> {
  try {
    return await invoke_command<LocalDocument>("save_local_markdown_file", {
      filePath,
      blocks,
      rawMarkdown,
      expectedUpdatedAt,
    });
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    if (text.startsWith(CONFLICT_PREFIX)) {
      throw new LocalFileConflictError(text.slice(CONFLICT_PREFIX.length));
    }
    throw error;
  }
}

/** The chosen file, or null when the user cancels. */
export const pick_markdown_file_dialog = () =>
  invoke_command<string | null>("pick_markdown_file_dialog");

/** Asks where to save, writes `content` there and answers the path, or null when cancelled. */
export const save_markdown_file_dialog = (defaultName: string, content: string) =>
  invoke_command<string | null>("save_markdown_file_dialog", { defaultName, content });

/** The Markdown of save items (or blocks of a text); only `markdown` and `blocks` are filled. */
export const convert_markdown_blocks = (
  markdown: string | null,
  blocks: SaveBlockItem[] | null,
  pageId: string | null,
) => invoke_command<LocalDocument>("convert_markdown_blocks", { markdown, blocks, pageId });

export const import_markdown_page = (title: string, markdown: string) =>
  invoke_command<Page>("import_markdown_page", { title, markdown, parentId: null });
export const export_page_markdown = (id: string) =>
  invoke_command<{ filename: string; markdown: string }>("export_page_markdown", { id });

/** A plain text file; rejects with a "BINARY: " message for files that are not text. */
export const open_text_file = (path: string) =>
  invoke_command<unknown>("open_text_file", { path, encoding: null });
