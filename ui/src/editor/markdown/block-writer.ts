// The block writer: a page's blocks as the Markdown text of the source view and local files.
import type { Block, BlockProps, Page } from "../../lib/types";
import { block_reference_markdown } from "../inline/block-reference";
import { prop_text } from "../model/block-text";
import { inline_markdown_from_html } from "./inline-writer";
import { escape_table_cell, table_row, text_list } from "./table-text";

const DEFAULT_HEADERS = ["列 1", "列 2", "列 3"];
const ALIGNMENT_MARKS: Readonly<Record<string, string>> = {
  center: ":---:",
  right: "---:",
  left: ":---",
};
/** Neighbours of these types stand on adjacent lines. */
const LIST_TYPES = new Set(["bullet", "numbered", "todo"]);

function prefixed_lines(text: string): string {
  return text
    .split("\n")
    .map((line) => `> ${line}`)
    .join("\n");
}

function fence(info: string, source: string): string {
  return `\`\`\`${info}\n${source}\n\`\`\``;
}

export function table_markdown(props: BlockProps, pages: readonly Page[]): string {
  const cell = (html: string) => escape_table_cell(inline_markdown_from_html(html, pages));
  const given = text_list(props.headers) ?? [];
  const headers = given.length > 0 ? given : DEFAULT_HEADERS;
  const alignments = text_list(props.colAlignments) ?? [];
  const separators = headers.map((_header, index) =>
    alignments.length > 0 ? (ALIGNMENT_MARKS[alignments[index] ?? ""] ?? ":---") : "---",
  );
  const rows = Array.isArray(props.rows) ? props.rows : [];
  const bodies = (rows.length > 0 ? rows : [[]]).map((row) => {
    const cells = (text_list(row) ?? []).map(cell);
    while (cells.length < headers.length) cells.push("");
    return table_row(cells);
  });
  return [table_row(headers.map(cell)), table_row(separators), ...bodies].join("\n");
}

function toggle_markdown(title: string, props: BlockProps): string {
  const open = props.collapsed === true ? "<details>" : "<details open>";
  const children = prop_text(props, "childrenText").trim();
  return `${open}\n<summary>${title || "折叠标题"}</summary>\n\n${children}\n</details>`;
}

function embed_markdown(props: BlockProps): string {
  const caption = prop_text(props, "caption").replace(/"/g, "'");
  const url = prop_text(props, "url");
  return caption === "" ? `@[embed](${url})` : `@[embed](${url} "${caption}")`;
}

function file_markdown(props: BlockProps): string {
  const name = prop_text(props, "fileName").replace(/[[\]]/g, "") || "附件";
  return `[📎 ${name}](assets/${prop_text(props, "filePath").replace(/ /g, "%20")})`;
}

/** One block's Markdown; `number` is its place in a run of numbered items. */
function block_markdown(block: Block, number: number, pages: readonly Page[]): string {
  const props = block.props;
  const text = () => inline_markdown_from_html(block.content, pages);
  const prop = (key: string) => prop_text(props, key);
  switch (block.blockType) {
    case "heading1":
      return `# ${text()}`;
    case "heading2":
      return `## ${text()}`;
    case "heading3":
      return `### ${text()}`;
    case "paragraph":
      return text();
    case "bullet":
      return `- ${text()}`;
    case "numbered":
      return `${number}. ${text()}`;
    case "todo":
      return `${props.checked === true ? "- [x]" : "- [ ]"} ${text()}`;
    case "quote":
      return prefixed_lines(text());
    case "callout": {
      const icon = prop("calloutIcon") || "💡";
      return prefixed_lines(`[!NOTE] ${icon} ${text()}`).replace(/[ \t]+$/gm, "");
    }
    case "toggle":
      return toggle_markdown(text(), props);
    case "mermaid":
      return fence("mermaid", block.content);
    case "code": {
      const language = prop("language");
      return fence(language === "plaintext" ? "" : language, block.content);
    }
    case "math":
      return `$$\n${block.content}\n$$`;
    case "divider":
      return "---";
    case "table":
      return table_markdown(props, pages);
    case "image":
      return `![${prop("caption")}](${prop("url") || block.content})`;
    case "bookmark":
      return `[🔖 ${prop("bookmarkTitle") || prop("url") || "书签"}](${prop("url")})`;
    case "embed":
      return embed_markdown(props);
    case "ref":
      return block_reference_markdown({ pageId: prop("refPageId"), blockId: prop("refBlockId") });
    case "file":
      return file_markdown(props);
    default:
      return "";
  }
}

/** The page's Markdown, blocks in `sortOrder`; `pages` give page links their current titles. */
export function page_markdown_from_blocks(
  blocks: readonly Block[],
  pages: readonly Page[],
): string {
  const ordered = [...blocks].sort((a, b) => a.sortOrder - b.sortOrder);
  let markdown = "";
  let number = 0;
  ordered.forEach((block, index) => {
    const type = block.blockType;
    number = type === "numbered" ? number + 1 : 0;
    if (index > 0) {
      const previous = ordered[index - 1]?.blockType;
      markdown += previous === type && LIST_TYPES.has(type) ? "\n" : "\n\n";
    }
    markdown += block_markdown(block, number, pages);
  });
  return markdown;
}
