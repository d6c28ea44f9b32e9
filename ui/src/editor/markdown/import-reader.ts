// The reader of imported Markdown outside the desktop shell: imported trees and archives, single
// imported pages, the browser's local Markdown files.
import type { Block, BlockProps } from "../../lib/types";
import { is_safe_link_href } from "../inline/addresses";
import { escape_html } from "../inline/html-text";
import { decode_entities } from "../model/block-text";
import { new_block } from "../model/block-types";
import { resolve_import_image, type ImageTable } from "./import-images";
import { find_markdown_link } from "./link-scan";
import { cell_alignment, split_table_row } from "./table-text";
import { BOLD, CODE_SPAN, ITALIC, TOKEN_CHARACTERS, Tokens } from "./tokens";

const DIAGRAM_START =
  /^(?:flowchart|graph|sequenceDiagram|classDiagram|stateDiagram|stateDiagram-v2|erDiagram|gantt|pie|mindmap|timeline|gitGraph|journey|quadrantChart|C4Context)/i;
const IMAGE = /^!\[([^\]]*)\]\((.+)\)$/;
const DIVIDER = /^(?:-{3,}|\*{3,}|_{3,})$/;
const HEADINGS: readonly [string, string][] = [
  ["### ", "heading3"],
  ["## ", "heading2"],
  ["# ", "heading1"],
];
const TODO = /^[-*]\s+\[([ xX])\]\s+(.*)$/;
const BULLET = /^[-+*]\s+(.*)$/;
const NUMBERED = /^\d+\.\s+(.*)$/;
const WEB_ADDRESS = /^(?:https?|file|vscode|mailto):/i;

/** The folder of the imported file and the imported images, for relative image paths. */
export interface ImportSource {
  folder: string;
  images: ImageTable;
}

function link_tags(address: string, tokens: Tokens): [string, string] | null {
  const href = decode_entities(address).replace(/ /g, "%20");
  // A script address never becomes an href; the link stays text.
  if (!is_safe_link_href(href)) return null;
  const target = WEB_ADDRESS.test(href)
    ? `href="${escape_html(href)}" class="nb-inline-link" target="_blank" rel="noopener noreferrer"`
    : `href="${escape_html(href)}" class="nb-inline-link" data-md-rel-href="${escape_html(href)}"`;
  return [tokens.add(`<a ${target}>`), tokens.add("</a>")];
}

/** Inline Markdown of an imported line: code, links, bold, italic, strike, highlight. */
export function import_inline_markdown(markdown: string): string {
  const tokens = new Tokens();
  let text = markdown
    .replace(TOKEN_CHARACTERS, "")
    .replace(CODE_SPAN, (_all, inner: string) => tokens.add(`<code>${escape_html(inner)}</code>`));
  text = escape_html(text).replace(/&lt;br\s*\/?&gt;/gi, () => tokens.add("<br>"));
  let linked = "";
  for (let link = find_markdown_link(text); link !== null; link = find_markdown_link(text)) {
    const tags = link_tags(link.address, tokens);
    const whole = text.slice(link.start, link.end);
    // A link that stays text is set aside whole, so its brackets are not read again.
    linked += text.slice(0, link.start);
    linked += tags === null ? tokens.add(whole) : `${tags[0]}${link.label}${tags[1]}`;
    text = text.slice(link.end);
  }
  text = (linked + text)
    .replace(BOLD, "<b>$1</b>")
    .replace(ITALIC, "<i>$1</i>")
    .replace(/~~([^~\n]+)~~/g, "<s>$1</s>")
    .replace(/==([^=\n]+)==/g, "<mark>$1</mark>");
  return tokens.restore(text);
}

interface Reader {
  lines: string[];
  index: number;
  blocks: { type: string; content: string; props: BlockProps }[];
}

function emit(reader: Reader, type: string, content = "", props: BlockProps = {}): void {
  reader.blocks.push({ type, content, props });
}

function read_fence(reader: Reader, language: string): void {
  const taken: string[] = [];
  for (reader.index += 1; reader.index < reader.lines.length; reader.index += 1) {
    const line = reader.lines[reader.index] ?? "";
    if (line.trim().startsWith("```")) break;
    taken.push(line);
  }
  reader.index += 1;
  const source = taken.join("\n");
  const first = taken.map((line) => line.trim()).find((line) => line && !line.startsWith("%%"));
  const diagram = language === "" && first !== undefined && DIAGRAM_START.test(first);
  if (language.toLowerCase() === "mermaid" || diagram) {
    emit(reader, "mermaid", source, { mermaidView: "preview" });
  } else {
    emit(reader, "code", source, { language: language || "plaintext", wordWrap: true });
  }
}

function read_formula(reader: Reader, line: string): void {
  reader.index += 1;
  if (line.length > 4 && line.endsWith("$$")) return emit(reader, "math", line.slice(2, -2).trim());
  const pieces = [line.slice(2)];
  for (; reader.index < reader.lines.length; reader.index += 1) {
    const next = (reader.lines[reader.index] ?? "").trim();
    if (next.endsWith("$$")) {
      pieces.push(next.slice(0, -2));
      reader.index += 1;
      break;
    }
    pieces.push(next);
  }
  emit(
    reader,
    "math",
    pieces
      .filter((piece) => piece.trim() !== "")
      .join("\n")
      .trim(),
  );
}

function read_table(reader: Reader): void {
  const lines: string[] = [];
  for (; reader.index < reader.lines.length; reader.index += 1) {
    const line = (reader.lines[reader.index] ?? "").trim();
    if (!(line.startsWith("|") && line.endsWith("|"))) break;
    lines.push(line);
  }
  const cells = (line: string) => split_table_row(line).map(import_inline_markdown);
  const props: BlockProps = { headers: cells(lines[0] ?? "") };
  let body = lines.slice(1);
  if (body[0] !== undefined && /^[\s|:-]+$/.test(body[0])) {
    props.colAlignments = split_table_row(body[0]).map(cell_alignment);
    body = body.slice(1);
  }
  props.rows = body.map(cells);
  emit(reader, "table", "", props);
}

function read_image(reader: Reader, match: RegExpExecArray, source?: ImportSource): void {
  const caption = match[1] ?? "";
  let url = (match[2] ?? "").trim();
  if (source !== undefined) url = resolve_import_image(url, source.folder, source.images);
  emit(reader, "image", caption, { url, caption, imageWidth: "full" });
}

function read_line(reader: Reader, line: string, source?: ImportSource): void {
  let match: RegExpExecArray | null;
  if (line.startsWith("```")) return read_fence(reader, line.slice(3).trim());
  if (line.startsWith("$$")) return read_formula(reader, line);
  if (line.startsWith("|") && line.endsWith("|")) return read_table(reader);
  reader.index += 1;
  if ((match = IMAGE.exec(line)) !== null) return read_image(reader, match, source);
  if (DIVIDER.test(line)) return emit(reader, "divider");
  const heading = HEADINGS.find(([marker]) => line.startsWith(marker));
  if (heading !== undefined)
    return emit(reader, heading[1], import_inline_markdown(line.slice(heading[0].length)));
  if ((match = TODO.exec(line)) !== null)
    return emit(reader, "todo", import_inline_markdown(match[2] ?? ""), {
      checked: match[1] !== " ",
    });
  if ((match = BULLET.exec(line)) !== null)
    return emit(reader, "bullet", import_inline_markdown(match[1] ?? ""));
  if ((match = NUMBERED.exec(line)) !== null)
    return emit(reader, "numbered", import_inline_markdown(match[1] ?? ""));
  if (line.startsWith(">"))
    return emit(reader, "quote", import_inline_markdown(line.replace(/^> ?/, "")));
  emit(reader, "paragraph", import_inline_markdown(line));
}

/** Blocks of an imported Markdown text; `source` resolves relative images of an imported tree. */
export function import_markdown_to_blocks(
  pageId: string,
  markdown: string,
  source?: ImportSource,
): Block[] {
  const lines = markdown
    .replace(/^\uFEFF/, "")
    .replace(/\r\n/g, "\n")
    .split("\n");
  const reader: Reader = { lines, index: 0, blocks: [] };
  while (reader.index < lines.length) {
    const line = (lines[reader.index] ?? "").trim();
    if (line === "") reader.index += 1;
    else read_line(reader, line, source);
  }
  if (reader.blocks.length === 0) emit(reader, "paragraph");
  return reader.blocks.map((block, index) => {
    const made = new_block(pageId, block.type, block.content, block.props);
    // An imported table keeps its rows as read, even none.
    if (block.type === "table") made.props.rows = block.props.rows;
    return { ...made, sortOrder: index };
  });
}
