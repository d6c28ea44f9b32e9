// Markdown files on disk edited in place: opened as blocks, saved back with a check against
// changes other programs made meanwhile.
import { invoke_command } from "../bridge";
import type { Block, SaveBlockItem } from "../types";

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
