// Pasted HTML as Markdown text, which the block reader then turns into blocks.
import { attribute_value } from "./html-text";
import { inline_markdown, make_resolver, SKIPPED, type Resolver } from "./clipboard-inline";

const BLOCK_TAGS = new Set(
  (
    "P DIV SECTION ARTICLE HEADER FOOTER MAIN ASIDE NAV H1 H2 H3 H4 H5 H6 UL OL LI BLOCKQUOTE PRE " +
    "TABLE THEAD TBODY TR TD TH HR FIGURE FIGCAPTION DL DT DD"
  ).split(" "),
);
const BLOCK_SELECTOR = Array.from(BLOCK_TAGS, (tag) => tag.toLowerCase()).join(",");
const CHECKED_SIGNS = /^(?:\[x\] |[☑☒✅]\s*)/i;
const UNCHECKED_SIGNS = /^(?:\[ \] |[☐□]\s*)/;

function tag_of(node: Node): string {
  return node.nodeType === Node.ELEMENT_NODE ? (node as Element).tagName.toUpperCase() : "";
}

function holds_block(element: Element): boolean {
  return BLOCK_TAGS.has(tag_of(element)) || element.querySelector(BLOCK_SELECTOR) !== null;
}

function trimmed_lines(text: string): string {
  return text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .join("\n");
}

function inline_text(element: Element, resolve: Resolver): string {
  return Array.from(element.childNodes, (child) => inline_markdown(child, resolve)).join("");
}

function heading_markdown(element: Element, resolve: Resolver): string {
  const level = Math.min(3, Number(tag_of(element).slice(1)));
  const text = inline_text(element, resolve)
    .replace(/\s*\n\s*/g, " ")
    .trim();
  const bare = /^\*\*(.*)\*\*$/.exec(text)?.[1] ?? text;
  return `${"#".repeat(level)} ${bare}`;
}

function checked_state(item: Element, text: string): boolean | null {
  const flag = item.getAttribute("data-checked") ?? item.getAttribute("aria-checked");
  if (flag === "true" || flag === "false") return flag === "true";
  if (CHECKED_SIGNS.test(text)) return true;
  return UNCHECKED_SIGNS.test(text) ? false : null;
}

function list_markdown(list: Element, depth: number, resolve: Resolver): string[] {
  const lines: string[] = [];
  const ordered = tag_of(list) === "OL";
  let number = Number.parseInt(list.getAttribute("start") ?? "", 10);
  if (Number.isNaN(number)) number = 1;
  for (const item of Array.from(list.children).filter((child) => tag_of(child) === "LI")) {
    let text = "";
    const nested: string[] = [];
    for (const child of Array.from(item.childNodes)) {
      const tag = tag_of(child);
      if (tag === "UL" || tag === "OL") {
        nested.push(...list_markdown(child as Element, depth + 1, resolve));
      } else {
        // Paragraphs inside an item are joined with spaces.
        const part = inline_markdown(child, resolve);
        text += BLOCK_TAGS.has(tag) ? ` ${part} ` : part;
      }
    }
    text = text.replace(/\s+/g, " ").trim();
    const checked = checked_state(item, text);
    let marker = ordered ? `${number}. ` : "- ";
    if (checked !== null) {
      text = text.replace(checked ? CHECKED_SIGNS : UNCHECKED_SIGNS, "");
      marker = checked ? "- [x] " : "- [ ] ";
    }
    lines.push(`${"  ".repeat(depth)}${marker}${text}`, ...nested);
    number += 1;
  }
  return lines;
}

function pre_markdown(pre: Element): string {
  const code = pre.querySelector("code");
  const classes = `${code?.getAttribute("class") ?? ""} ${pre.getAttribute("class") ?? ""}`;
  const language = /(?:^|\s)(?:language|lang)-([^\s]+)/.exec(classes)?.[1] ?? "";
  const text = (pre.textContent ?? "").replace(/\n$/, "");
  const fence = text.includes("```") ? "~~~" : "```";
  return `${fence}${language}\n${text}\n${fence}`;
}

function table_markdown(table: Element, resolve: Resolver): string {
  const rows = Array.from(table.querySelectorAll("tr"))
    .filter((row) => row.closest("table") === table)
    .map((row) =>
      Array.from(row.children)
        .filter((cell) => tag_of(cell) === "TD" || tag_of(cell) === "TH")
        .map((cell) =>
          inline_text(cell, resolve).replace(/\s+/g, " ").replace(/\|/g, "\\|").trim(),
        ),
    );
  if (rows.length === 0) return "";
  const width = Math.max(...rows.map((row) => row.length));
  const line = (cells: string[]) =>
    `| ${Array.from({ length: width }, (_cell, index) => cells[index] ?? "").join(" | ")} |`;
  const [header = [], ...body] = rows;
  return [line(header), line(Array<string>(width).fill("---")), ...body.map(line)].join("\n");
}

function quote_markdown(element: Element, resolve: Resolver): string {
  return blocks_markdown(element, resolve)
    .join("\n\n")
    .split("\n")
    .map((line) => `> ${line}`.trimEnd())
    .join("\n");
}

function block_markdown(element: Element, resolve: Resolver): string {
  const tag = tag_of(element);
  if (/^H[1-6]$/.test(tag)) return heading_markdown(element, resolve);
  if (tag === "UL" || tag === "OL") return list_markdown(element, 0, resolve).join("\n");
  if (tag === "BLOCKQUOTE") return quote_markdown(element, resolve);
  if (tag === "PRE") return pre_markdown(element);
  if (tag === "TABLE") return table_markdown(element, resolve);
  if (tag === "HR") return "---";
  if (tag === "IMG") return inline_markdown(element, resolve);
  if (element.querySelector(BLOCK_SELECTOR) !== null)
    return blocks_markdown(element, resolve).join("\n\n");
  return trimmed_lines(inline_text(element, resolve));
}

/** The blocks of a container: runs of inline content become paragraphs. */
function blocks_markdown(container: Element, resolve: Resolver): string[] {
  const blocks: string[] = [];
  let paragraph = "";
  const end_paragraph = () => {
    const text = trimmed_lines(paragraph);
    if (text !== "") blocks.push(text);
    paragraph = "";
  };
  for (const child of Array.from(container.childNodes)) {
    const element = child.nodeType === Node.ELEMENT_NODE ? (child as Element) : null;
    if (element !== null && SKIPPED.has(tag_of(element))) continue;
    if (element !== null && (holds_block(element) || tag_of(element) === "IMG")) {
      end_paragraph();
      const text = block_markdown(element, resolve);
      if (text.trim() !== "") blocks.push(text);
    } else {
      paragraph += inline_markdown(child, resolve);
    }
  }
  end_paragraph();
  return blocks;
}

function fragment_of(html: string): string {
  const start = html.indexOf("<!--StartFragment-->");
  const end = html.indexOf("<!--EndFragment-->");
  if (start >= 0 && end > start) return html.slice(start + "<!--StartFragment-->".length, end);
  return html.replace(/^SourceURL:.*$/gm, "");
}

/** Clipboard HTML as Markdown; empty where no document parser exists. */
export function html_clipboard_to_markdown(html: string): string {
  if (typeof DOMParser === "undefined") return "";
  const sourceUrl = /^SourceURL:(.*)$/m.exec(html)?.[1]?.trim() ?? "";
  const baseTag = /<base\b[^>]*>/i.exec(html)?.[0];
  const base = (baseTag === undefined ? null : attribute_value(baseTag, "href")) || sourceUrl;
  const document = new DOMParser().parseFromString(fragment_of(html), "text/html");
  return blocks_markdown(document.body, make_resolver(base))
    .join("\n\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}
