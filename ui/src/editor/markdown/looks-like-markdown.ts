// Whether pasted plain text is Markdown, so a paste becomes blocks instead of one paragraph.
import { is_mermaid_source } from "../diagram/mermaid-source";

const HEADING = /^#{1,6}\s/;
const IMAGE_LINE = /^!\[[^\]]*\]\([^)]+\)$/;
const TABLE_ROW = /^\|.*\|$/;
const ONE_LINE_FORMULA = /^\$\$.*\S.*\$\$$/;
const EMBED = "@[embed](";
const LINE_MARKS = [
  HEADING,
  /^```/,
  /^\$\$/,
  /^(?:-{3,}|\*{3,}|_{3,})$/,
  /^[-*+]\s+\[[ xX]\]\s/,
  /^[-*+] \S/,
  /^\d+\.\s+\S/,
  /^>\s/,
  IMAGE_LINE,
  /^@\[embed\]\(/,
  /^<details/i,
  TABLE_ROW,
];

function is_single_line_markdown(line: string): boolean {
  return (
    HEADING.test(line) ||
    IMAGE_LINE.test(line) ||
    line.startsWith(EMBED) ||
    (line.length > 1 && TABLE_ROW.test(line)) ||
    ONE_LINE_FORMULA.test(line)
  );
}

export function looks_like_markdown(plainText: string): boolean {
  const text = plainText.replace(/\r\n?/g, "\n").trim();
  if (text === "") return false;
  if (!text.includes("\n")) return is_single_line_markdown(text);
  if (is_mermaid_source(text) || /\n[ \t]*\n/.test(text)) return true;
  return text
    .split("\n")
    .map((line) => line.trim())
    .some((line) => LINE_MARKS.some((mark) => mark.test(line)));
}
