// Markdown files on disk edited in place: opened as blocks, saved back with a check against
// changes other programs made meanwhile.
import { invoke_command } from "../bridge";
import type { LocalDocument, Page, SaveBlockItem } from "../types";

export type { LocalDocument } from "../types";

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

/** Reads the file in `encoding` when given (the user's choice), else in the one detected. */
export const open_local_markdown_file = (filePath: string, encoding: string | null = null) =>
  invoke_command<LocalDocument>(
    "open_local_markdown_file",
    encoding === null ? { filePath } : { filePath, encoding },
  );

/** The back end's refusal to write over a file whose encoding it only guessed. */
// i18n-keep
export const GUESSED_ENCODING_REFUSAL = "无法确定这个文件的编码";

/**
 * Writes the blocks, or the raw text when given (it wins); answers the document as stored. With
 * `keepOriginal`, blocks about to reformat the file keep its text as a copy (`keptOriginal`).
 * `encoding` is one the user chose or confirmed, or the one detected with confidence; without it
 * the back end keeps the file's own encoding only when it can tell it with confidence.
 */
export async function save_local_markdown_file(
  filePath: string,
  blocks: SaveBlockItem[] | null,
  rawMarkdown: string | null,
  expectedUpdatedAt: string | null,
  keepOriginal = false,
  encoding: string | null = null,
): Promise<LocalDocument> {
  try {
    return await invoke_command<LocalDocument>("save_local_markdown_file", {
      filePath,
      blocks,
      rawMarkdown,
      expectedUpdatedAt,
      ...(keepOriginal ? { keepOriginal } : {}),
      ...(encoding === null ? {} : { encoding }),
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

export const import_markdown_page = (
  title: string,
  markdown: string,
  parentId: string | null = null,
) => invoke_command<Page>("import_markdown_page", { title, markdown, parentId });
export const export_page_markdown = (id: string) =>
  invoke_command<{ filename: string; markdown: string }>("export_page_markdown", { id });

/** A text file as the editor works on it: decoded, with "\n" line breaks. */
export interface TextDocument {
  filePath: string;
  fileName: string;
  content: string;
  encoding: string;
  /** Detected with confidence, guessed, or chosen by the user. */
  encodingStatus?: "detected" | "guessed" | "chosen";
  lineEnding: string;
  size: number;
  modifiedMs: number;
  /** SHA-256 of the bytes read, in hexadecimal. */
  contentHash: string;
  /** Some bytes could not be decoded and show as U+FFFD. */
  hadErrors: boolean;
}

export interface TextSaveResult {
  size: number;
  modifiedMs: number;
  /** SHA-256 of the bytes written. */
  contentHash: string;
}

/** The file as the editor last read or wrote it: another program may replace a file and keep
 * its time, so its content is compared too. */
export type KnownFile = Pick<TextSaveResult, "modifiedMs" | "contentHash">;

export const same_file_state = (a: KnownFile, b: KnownFile) =>
  a.modifiedMs === b.modifiedMs && a.contentHash === b.contentHash;

/** Rejects with a "BINARY: " message for files that are not text; null encoding detects it. */
export const open_text_file = (path: string, encoding: string | null = null) =>
  invoke_command<TextDocument>("open_text_file", { path, encoding });

/** Rejects with "Conflict: <ms>" when the file is no longer the one `expected` knows. */
export const save_text_file = (
  path: string,
  content: string,
  encoding: string,
  lineEnding: string,
  expected: KnownFile | null,
) =>
  invoke_command<TextSaveResult>("save_text_file", {
    path,
    content,
    encoding,
    lineEnding,
    expectedModifiedMs: expected?.modifiedMs ?? null,
    expectedHash: expected?.contentHash ?? null,
  });
