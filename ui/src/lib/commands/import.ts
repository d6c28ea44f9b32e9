// Imports of Markdown trees, workspace archives and paths on disk.
import { invoke_command } from "../bridge";

export interface ImportResult {
  importedPages: number;
  importedDatabases: number;
  importedBlocks: number;
  resolvedLinks: number;
  rootPageIds: string[];
  firstPageId: string | null;
  /** Files imported with bytes that could not be decoded; absent when there are none. */
  warnings?: string[];
}

export interface MarkdownTreeEntry {
  relativePath: string;
  content: string;
}

export const import_markdown_tree = (entries: MarkdownTreeEntry[], parentId: string | null) =>
  invoke_command<ImportResult>("import_markdown_tree", { entries, parentId });
export const import_vorpen_zip_bytes = (zipBase64: string, parentId: string | null) =>
  invoke_command<ImportResult>("import_vorpen_zip_bytes", { zipBase64, parentId });
export const import_local_paths = (paths: string[], parentId: string | null) =>
  invoke_command<ImportResult>("import_local_paths", { paths, parentId });
