// Imports of Markdown trees, workspace archives and paths on disk.
import { invoke_command } from "../bridge";
import type { ImportResult } from "../types";

export type { ImportResult } from "../types";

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
