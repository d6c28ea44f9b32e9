// Exports of a page or a local Markdown file, page images and the whole-workspace archive. Each
// command that writes asks where through the native save dialog and answers null on cancel.
import { invoke_command } from "../bridge";

/** A page rendered as one self-contained HTML document, with the file name its export takes. */
export interface ExportedHtml {
  filename: string;
  html: string;
}

export const export_page_html = (pageId: string) =>
  invoke_command<ExportedHtml>("export_page_html", { pageId });
export const export_page_file = (pageId: string, format: string) =>
  invoke_command<string | null>("export_page_file", { pageId, format });
export const export_markdown_html = (filename: string, markdown: string) =>
  invoke_command<ExportedHtml>("export_markdown_html", { filename, markdown });
export const export_markdown_file = (filename: string, markdown: string, format: string) =>
  invoke_command<string | null>("export_markdown_file", { filename, markdown, format });
/** `parts`: PNG data URLs, saved as numbered images. */
export const save_export_images = (filename: string, parts: string[]) =>
  invoke_command<string | null>("save_export_images", { filename, parts });
/** The desktop answers the saved path or null, the browser store {savedPath}: one form here. */
export async function export_workspace_zip_dialog(
  defaultName: string,
): Promise<{ savedPath: string | null }> {
  const answer = await invoke_command<string | { savedPath?: string | null } | null>(
    "export_workspace_zip_dialog",
    { defaultName },
  );
  if (answer === null || typeof answer === "string") return { savedPath: answer };
  return { savedPath: answer.savedPath ?? null };
}
