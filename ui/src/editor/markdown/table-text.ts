// Markdown table rows: cells escaped for writing, rows split for reading.
import type { BlockProps } from "../../lib/types";

export type Alignment = "left" | "center" | "right";

/** A cell's Markdown on one row: line feeds as "<br/>", "|" escaped outside backtick spans. */
export function escape_table_cell(markdown: string): string {
  let out = "";
  let inCode = false;
  for (const character of markdown.replace(/\r?\n/g, "<br/>")) {
    if (character === "`") inCode = !inCode;
    out += character === "|" && !inCode ? "\\|" : character;
  }
  return out.trim();
}

/** One row: "| a | b |". */
export function table_row(cells: readonly string[]): string {
  return `| ${cells.join(" | ")} |`;
}

/**
 * The cells of a row after one leading and one trailing "|" are removed, split at "|" that is
 * not escaped and not inside a backtick span; "\|" gives "|". Cells are trimmed.
 */
export function split_table_row(line: string): string[] {
  let row = line.trim();
  if (row.startsWith("|")) row = row.slice(1);
  if (row.endsWith("|") && !row.endsWith("\\|")) row = row.slice(0, -1);
  const cells: string[] = [];
  let cell = "";
  let inCode = false;
  for (let index = 0; index < row.length; index += 1) {
    const character = row.charAt(index);
    if (character === "\\" && row.charAt(index + 1) === "|") {
      cell += "|";
      index += 1;
    } else if (character === "|" && !inCode) {
      cells.push(cell.trim());
      cell = "";
    } else {
      if (character === "`") inCode = !inCode;
      cell += character;
    }
  }
  cells.push(cell.trim());
  return cells;
}

/** The alignment of one separator cell (":-:" center, "-:" right, else left). */
export function cell_alignment(cell: string): Alignment {
  const trimmed = cell.trim();
  if (trimmed.startsWith(":") && trimmed.endsWith(":") && trimmed.length > 1) return "center";
  return trimmed.endsWith(":") ? "right" : "left";
}

/** A list of texts from a props value, or null. */
export function text_list(value: unknown): string[] | null {
  if (!Array.isArray(value)) return null;
  return value.map((item) => (typeof item === "string" ? item : ""));
}

/** A table's alignments when it has any. */
export function table_alignments(props: BlockProps): string[] | null {
  const alignments = text_list(props.colAlignments);
  return alignments !== null && alignments.length > 0 ? alignments : null;
}
