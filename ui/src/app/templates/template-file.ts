// The template export file, what an imported file holds, and the preview lines of a template.
import type { CustomTemplate } from "../../lib/commands/templates";

export const TEMPLATE_FILE_SCHEMA = "quirlo-templates-v1";
export const TEMPLATE_FILE_TYPE = "application/json;charset=utf-8";
export const ALL_TEMPLATES_FILE_NAME = "quirlo-templates.json";
export const NO_TEMPLATES_IN_FILE = "文件里没有模板";

export function template_file_text(templates: readonly CustomTemplate[], now: Date): string {
  return JSON.stringify(
    { schema: TEMPLATE_FILE_SCHEMA, exportedAt: now.toISOString(), templates },
    null,
    2,
  );
}

export function single_template_file_name(template: CustomTemplate): string {
  return `${template.title}.quirlo-template.json`;
}

/** The templates of an imported file: a bare list, or an export file's `templates`. */
export function template_file_items(text: string): unknown[] {
  const document: unknown = JSON.parse(text);
  let items: unknown = [];
  if (Array.isArray(document)) items = document;
  else if (typeof document === "object" && document !== null && "templates" in document) {
    items = document.templates;
  }
  if (!Array.isArray(items) || items.length === 0) throw new Error(NO_TEMPLATES_IN_FILE);
  return items;
}

const PREVIEW_LINES = 8;

/** Plain lines only: the dialog shows them as text, never as markup. */
export function template_preview(template: CustomTemplate): string[] {
  const payload = template.payload ?? {};
  if (template.pageType === "database") {
    const names = (payload.columns ?? []).map((column) => column.name ?? "");
    return [
      `列：${names.length > 0 ? names.join("、") : "（无）"}`,
      `示例行：${(payload.rows ?? []).length} 行`,
    ];
  }
  const lines: string[] = [];
  for (const block of payload.blocks ?? []) {
    if (lines.length >= PREVIEW_LINES) break;
    const text = (block.plainText || (block.content ?? "").replace(/<[^>]*>/g, "")).trim();
    if (text !== "") lines.push(text);
  }
  return lines.length > 0 ? lines : ["（空白页面）"];
}
