// What the find bar searches (one unit per searchable text of the page) and where the query
// occurs in it.
import type { Block } from "../../lib/types";
import { table_shape } from "../blocks/table/table-shape";
import { is_rich_type } from "../model/block-types";

/** The id of the one unit that stands for the Markdown text of the source and split views. */
export const SOURCE_UNIT_ID = "__source__";

export type SearchUnit =
  | { blockId: string; kind: "code"; text: string }
  | { blockId: string; kind: "rich"; text: string }
  /** `row` is -1 for the header row. */
  | { blockId: string; kind: "cell"; text: string; row: number; column: number };

/** Character offsets into the text of `units[unit]`. */
export interface FindMatch {
  unit: number;
  start: number;
  end: number;
}

/** The text a browser shows for a piece of stored HTML; parsed inertly, nothing loads or runs. */
export function html_text_content(html: string): string {
  if (html === "") return "";
  const template = document.createElement("template");
  template.innerHTML = html;
  return template.content.textContent ?? "";
}

/** The cells as the table shows them, header row first. */
function table_units(block: Block): SearchUnit[] {
  const shape = table_shape(block.props);
  const units: SearchUnit[] = [];
  const add = (cells: string[], row: number) =>
    cells.forEach((cell, column) =>
      units.push({ blockId: block.id, kind: "cell", text: html_text_content(cell), row, column }),
    );
  add(shape.headers, -1);
  shape.rows.forEach((row, index) => add(row, index));
  return units;
}

/**
 * The units of the page: the Markdown text when a source text is shown, else, in block order,
 * code, table cells and rich text. Diagrams, formulas and widgets are not searched.
 */
export function search_units(blocks: readonly Block[], sourceText: string | null): SearchUnit[] {
  if (sourceText !== null) return [{ blockId: SOURCE_UNIT_ID, kind: "code", text: sourceText }];
  return blocks.flatMap((block): SearchUnit[] => {
    if (block.blockType === "code") {
      return [{ blockId: block.id, kind: "code", text: block.content }];
    }
    if (block.blockType === "table") return table_units(block);
    if (is_rich_type(block.blockType)) {
      return [{ blockId: block.id, kind: "rich", text: html_text_content(block.content) }];
    }
    return [];
  });
}

const NO_BREAK_SPACE = /\u00a0/g;

function comparable(text: string, caseSensitive: boolean): string {
  const spaced = text.replace(NO_BREAK_SPACE, " ");
  if (caseSensitive) return spaced;
  const lowered = spaced.toLowerCase();
  // Offsets must stay those of the shown text, so a text whose case mapping changes its length
  // is compared as it is.
  return lowered.length === spaced.length ? lowered : spaced;
}

/** Every occurrence of `query`, unit by unit and left to right, never overlapping. */
export function find_matches(
  units: readonly SearchUnit[],
  query: string,
  caseSensitive: boolean,
): FindMatch[] {
  if (query === "") return [];
  const wanted = comparable(query, caseSensitive);
  const matches: FindMatch[] = [];
  units.forEach((unit, index) => {
    const text = comparable(unit.text, caseSensitive);
    let from = text.indexOf(wanted);
    while (from !== -1) {
      matches.push({ unit: index, start: from, end: from + wanted.length });
      from = text.indexOf(wanted, from + wanted.length);
    }
  });
  return matches;
}

/** The shown position: the stored one, kept inside the list; null without matches. */
export function current_match_index(stored: number, total: number): number | null {
  return total === 0 ? null : Math.max(0, Math.min(stored, total - 1));
}

/** The position after moving one match forward (1) or back (-1), wrapping at both ends. */
export function step_match_index(stored: number, direction: 1 | -1, total: number): number {
  if (total === 0) return 0;
  const current = Math.max(0, Math.min(stored, total - 1));
  return (current + direction + total) % total;
}
