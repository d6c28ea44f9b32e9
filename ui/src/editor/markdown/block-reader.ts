// The block reader: Markdown text of the source view, of pastes and of local files as blocks.
import type { Block, BlockProps, Page } from "../../lib/types";
import { is_mermaid_source } from "../diagram/mermaid-source";
import { normalize_code_language } from "../model/block-text";
import { new_block } from "../model/block-types";
import { inline_html_from_markdown } from "./inline-reader";
import { line_block } from "./line-forms";
import { cell_alignment, split_table_row } from "./table-text";

const FENCE = /^```([A-Za-z0-9_+#.-]*)$/;
const ONE_LINE_FORMULA = /^\$\$(.*\S.*)\$\$$/;
const DETAILS_OPEN = /^<details(\s[^>]*)?>/i;
const DIVIDER = /^(?:-{3,}|\*{3,}|_{3,})$/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const CALLOUT = /^\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\](.*)$/i;
// One to three signs that are no word (an emoji, possibly with joiners), then a space or the end.
const CALLOUT_ICON = /^([^\p{L}\p{N}_\s\u3000-\u303f\uff00-\uffef]{1,3})(?:\s+|$)/u;
const TODO = /^[-*+]\s+\[([ xX])\]\s+(.*)$/;
const BULLET = /^[-*+]\s+(.*)$/;
const NUMBERED = /^\d+\.\s+(.*)$/;
const SEPARATOR_CELL = /^:?-{2,}:?$/;
const HEADING_AFTER_LINE_FEED = /\n[ \t]*#{1,6}\s/;

interface Reader {
  lines: string[];
  index: number;
  pageId: string;
  pages: readonly Page[];
  blocks: Block[];
}

function emit(reader: Reader, type: string, content = "", props: BlockProps = {}): void {
  reader.blocks.push(new_block(reader.pageId, type, content, props));
}

function inline(reader: Reader, markdown: string): string {
  return inline_html_from_markdown(markdown, reader.pages);
}

/** The raw lines after the current one, up to one whose trimmed form is `closer`. */
function take_until(reader: Reader, closer: string): string[] {
  const taken: string[] = [];
  for (reader.index += 1; reader.index < reader.lines.length; reader.index += 1) {
    const line = reader.lines[reader.index] ?? "";
    if (line.trim() === closer) break;
    taken.push(line);
  }
  reader.index += 1;
  return taken;
}

function read_fence(reader: Reader, given: string): void {
  const source = take_until(reader, "```").join("\n");
  const language = normalize_code_language(given);
  if (language === "mermaid" || (given === "" && is_mermaid_source(source))) {
    emit(reader, "mermaid", source, { mermaidView: "preview" });
  } else {
    emit(reader, "code", source, { language, wordWrap: true });
  }
}

function read_details(reader: Reader, open: boolean): void {
  const taken: string[] = [];
  while (reader.index < reader.lines.length) {
    const line = reader.lines[reader.index] ?? "";
    taken.push(line);
    reader.index += 1;
    if (/<\/details\s*>/i.test(line)) break;
  }
  const source = taken
    .join("\n")
    .replace(DETAILS_OPEN, "")
    .replace(/<\/details\s*>[\s\S]*$/i, "");
  const summary = /<summary>([\s\S]*?)<\/summary\s*>/i.exec(source);
  const title = summary?.[1]?.trim() ?? "";
  const children = summary === null ? source : source.slice(summary.index + summary[0].length);
  emit(reader, "toggle", inline(reader, title || "折叠标题"), {
    collapsed: !open,
    childrenText: children.trim(),
  });
}

function is_table_line(line: string): boolean {
  return line.length > 1 && line.startsWith("|") && line.endsWith("|");
}

function read_table(reader: Reader): void {
  const rows: string[][] = [];
  for (; reader.index < reader.lines.length; reader.index += 1) {
    const line = (reader.lines[reader.index] ?? "").trim();
    if (!is_table_line(line)) break;
    rows.push(split_table_row(line));
  }
  const header = rows[0] ?? [];
  const count = Math.max(1, header.length);
  const fit = (cells: readonly string[]) =>
    Array.from({ length: count }, (_cell, column) => inline(reader, cells[column] ?? ""));
  const props: BlockProps = { headers: fit(header) };
  let body = rows.slice(1);
  const separator = body[0];
  if (separator !== undefined && separator.every((cell) => SEPARATOR_CELL.test(cell))) {
    // Without a colon the table has no alignments, as the writer wrote it.
    if (separator.some((cell) => cell.includes(":")))
      props.colAlignments = fit([]).map((_cell, column) => cell_alignment(separator[column] ?? ""));
    body = body.slice(1);
  }
  props.rows = body.length > 0 ? body.map(fit) : [fit([])];
  emit(reader, "table", "", props);
}

function read_quote(reader: Reader): void {
  const lines: string[] = [];
  for (; reader.index < reader.lines.length; reader.index += 1) {
    const line = (reader.lines[reader.index] ?? "").trim();
    if (!line.startsWith(">")) break;
    lines.push(line.replace(/^> ?/, ""));
  }
  const callout = CALLOUT.exec(lines[0] ?? "");
  if (callout === null) {
    emit(reader, "quote", inline(reader, lines.join("\n")));
    return;
  }
  let text = (callout[2] ?? "").trim();
  const icon = CALLOUT_ICON.exec(text);
  if (icon !== null) text = text.slice(icon[0].length);
  const content = [text, ...lines.slice(1)].filter((line) => line.trim() !== "").join("\n");
  emit(reader, "callout", inline(reader, content), {
    calloutIcon: icon?.[1] ?? "💡",
    color: "amber",
  });
}

/** Reads the block at the current line (not blank) and moves past its lines. */
function read_block(reader: Reader): void {
  const line = (reader.lines[reader.index] ?? "").trim();
  let match: RegExpExecArray | null;
  if ((match = FENCE.exec(line)) !== null) return read_fence(reader, match[1] ?? "");
  if (line === "$$") return emit(reader, "math", take_until(reader, "$$").join("\n"));
  if ((match = DETAILS_OPEN.exec(line)) !== null)
    return read_details(reader, /\sopen\b/i.test(match[1] ?? ""));
  if (is_table_line(line)) return read_table(reader);
  if (line.startsWith(">")) return read_quote(reader);
  reader.index += 1;
  if ((match = ONE_LINE_FORMULA.exec(line)) !== null)
    return emit(reader, "math", (match[1] ?? "").trim());
  if (DIVIDER.test(line)) return emit(reader, "divider");
  if ((match = HEADING.exec(line)) !== null) {
    const level = Math.min(3, match[1]?.length ?? 1);
    return emit(reader, `heading${level}`, inline(reader, (match[2] ?? "").trim()));
  }
  if ((match = TODO.exec(line)) !== null)
    return emit(reader, "todo", inline(reader, match[2] ?? ""), { checked: match[1] !== " " });
  if ((match = BULLET.exec(line)) !== null)
    return emit(reader, "bullet", inline(reader, match[1] ?? ""));
  if ((match = NUMBERED.exec(line)) !== null)
    return emit(reader, "numbered", inline(reader, match[1] ?? ""));
  const widget = line_block(line);
  if (widget !== null) return emit(reader, widget.type, "", widget.props);
  emit(reader, "paragraph", inline(reader, line));
}

/** New blocks for `markdown` (new ids, `sortOrder` from 0); never an empty list. */
export function blocks_from_markdown_text(
  pageId: string,
  markdown: string,
  pages: readonly Page[],
): Block[] {
  const text = markdown.replace(/\r\n/g, "\n");
  const wholeDiagram =
    !text.includes("```") &&
    !HEADING_AFTER_LINE_FEED.test(text) &&
    text.includes("\n") &&
    is_mermaid_source(text);
  const reader: Reader = { lines: text.split("\n"), index: 0, pageId, pages, blocks: [] };
  if (wholeDiagram) emit(reader, "mermaid", text.trim(), { mermaidView: "preview" });
  while (!wholeDiagram && reader.index < reader.lines.length) {
    if ((reader.lines[reader.index] ?? "").trim() === "") reader.index += 1;
    else read_block(reader);
  }
  if (reader.blocks.length === 0) emit(reader, "paragraph");
  return reader.blocks.map((block, index) => ({ ...block, sortOrder: index }));
}
