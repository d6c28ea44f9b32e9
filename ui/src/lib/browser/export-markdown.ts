// A workspace page as an exported Markdown file.
import { inline_markdown_from_html } from "../../editor/markdown";
import { table_markdown } from "../../editor/markdown/block-writer";
import type { DbColumn } from "../types";
import type { Block, Page } from "../types";
import { CODE_LIKE } from "./block-records";
import {
  type BrowserWorkspaceStore,
  find_page,
  page_blocks,
  page_not_found,
} from "./workspace-store";

const UNSAFE_NAME_CHARACTERS = /[\\/:*?"<>|]/g;
/** Bytes left for a name in most file systems, with room for " (n)" and the extension. */
const NAME_BYTES = 200;

function clip_utf8(text: string, bytes: number): string {
  const encoder = new TextEncoder();
  let clipped = text;
  while (encoder.encode(clipped).length > bytes) clipped = [...clipped].slice(0, -1).join("");
  return clipped;
}

/**
 * A title as one path segment: reserved characters become "_"; an empty result, "." and ".."
 * become "Untitled" so no exported path can leave its folder.
 */
export function safe_file_name(title: string): string {
  const cleaned = clip_utf8(title.replace(UNSAFE_NAME_CHARACTERS, "_").trim(), NAME_BYTES).trim();
  return cleaned === "" || /^\.+$/.test(cleaned) ? "Untitled" : cleaned;
}

function prop(block: Block, key: string): string {
  const value = block.props[key];
  return typeof value === "string" ? value : "";
}

function option_label(column: DbColumn, value: unknown): string {
  const text = typeof value === "string" || typeof value === "number" ? String(value) : "";
  return (
    column.options.find((option) => option.id === text || option.label === text)?.label ?? text
  );
}

/** One cell as text; `checkbox` gives the two marks a table or a CSV file uses. */
export function cell_text(column: DbColumn, value: unknown, checkbox: [string, string]): string {
  if (value === undefined || value === null || value === "")
    return column.colType === "checkbox" ? checkbox[1] : "";
  switch (column.colType) {
    case "status":
    case "select":
      return option_label(column, value);
    case "multi_select":
      return (Array.isArray(value) ? value : [value])
        .map((item) => option_label(column, item))
        .join(", ");
    case "checkbox":
      return value === true ? checkbox[0] : checkbox[1];
    default:
      return typeof value === "string" ? value : JSON.stringify(value);
  }
}

export function database_columns(store: BrowserWorkspaceStore, pageId: string): DbColumn[] {
  return store.dbColumns
    .filter((column) => column.pageId === pageId)
    .sort((a, b) => a.sortOrder - b.sortOrder);
}

function database_markdown(store: BrowserWorkspaceStore, pageId: string): string {
  const columns = database_columns(store, pageId);
  const rows = store.dbRows
    .filter((row) => row.pageId === pageId)
    .sort((a, b) => a.sortOrder - b.sortOrder);
  const line = (cells: string[]) => `| ${cells.join(" | ")} |`;
  const lines = [line(columns.map((column) => column.name)), line(columns.map(() => "---"))];
  for (const row of rows) {
    lines.push(
      line(
        columns.map((column) =>
          cell_text(column, row.cells[column.id], ["✅", "⬜"]).replace(/\|/g, "\\|"),
        ),
      ),
    );
  }
  return `${lines.join("\n")}\n`;
}

/** Blocks written as list items, one line after another. */
const LIST_ITEMS = new Set(["bullet", "numbered", "todo", "toggle"]);

function block_lines(block: Block, number: number, pages: readonly Page[]): string {
  const text = CODE_LIKE.has(block.blockType)
    ? block.content
    : inline_markdown_from_html(block.content, pages);
  switch (block.blockType) {
    case "heading1":
      return `# ${text}\n\n`;
    case "heading2":
      return `## ${text}\n\n`;
    case "heading3":
      return `### ${text}\n\n`;
    case "todo":
      return `- [${block.props.checked ? "x" : " "}] ${text}\n`;
    case "bullet":
      return `- ${text}\n`;
    case "numbered":
      return `${number}. ${text}\n`;
    case "quote":
      return `> ${text}\n\n`;
    case "callout":
      return `> ${prop(block, "calloutIcon") || "💡"} ${text}\n\n`;
    case "toggle": {
      const children = prop(block, "childrenText");
      const nested =
        children === ""
          ? ""
          : children
              .split("\n")
              .map((child) => `  ${child}\n`)
              .join("");
      return `- **${text}**\n${nested}`;
    }
    case "code":
      return `\`\`\`${prop(block, "language")}\n${block.content}\n\`\`\`\n\n`;
    case "mermaid":
      return `\`\`\`mermaid\n${block.content}\n\`\`\`\n\n`;
    case "math":
      return `$$\n${block.content}\n$$\n\n`;
    case "image": {
      const url = prop(block, "url");
      const local = prop(block, "localPath");
      const source =
        local !== "" && (url === "" || url.startsWith("data:")) ? local : url || block.content;
      return `![${prop(block, "caption")}](${source})\n\n`;
    }
    case "bookmark":
      return `[${prop(block, "bookmarkTitle") || block.plainText || prop(block, "url")}](${prop(block, "url")})\n\n`;
    case "embed":
      return `[${prop(block, "caption") || prop(block, "embedProvider") || "Embed"}](${prop(block, "url")})\n\n`;
    case "divider":
      return "---\n\n";
    case "table":
      return `${table_markdown(block.props, pages)}\n\n`;
    default:
      return `${text}\n\n`;
  }
}

/** The exported file of a page: its name and Markdown text. */
export function browser_export_markdown(
  store: BrowserWorkspaceStore,
  id: string,
): { filename: string; markdown: string } {
  const page = find_page(store, id);
  if (page === undefined) throw page_not_found(id);
  let markdown = `# ${page.icon} ${page.title}\n\n`;
  if (page.pageType === "database") markdown += database_markdown(store, id);
  else {
    let number = 0;
    for (const block of page_blocks(store, id)) {
      number = block.blockType === "numbered" ? number + 1 : 0;
      // A list ends with a blank line, or other readers take the next block into its last item.
      if (!LIST_ITEMS.has(block.blockType) && !markdown.endsWith("\n\n")) markdown += "\n";
      markdown += block_lines(block, number, store.pages);
    }
  }
  return { filename: `${safe_file_name(page.title)}.md`, markdown };
}
