// Replacing found text. Rich text is changed inside its text nodes only, so the markup around
// the untouched parts of a match (bold, links, colours) stays where it was.
import type { Block } from "../../lib/types";
import { set_cell, table_props, table_shape, type CellPosition } from "../blocks/table/table-shape";
import { changed_block } from "../model/block-types";
import type { FindMatch, SearchUnit } from "./find-matches";

export interface TextRange {
  start: number;
  end: number;
}

function last_first(ranges: readonly TextRange[]): TextRange[] {
  return [...ranges].sort((a, b) => b.start - a.start);
}

/** Plain text with every range replaced; ranges are offsets into the original text. */
export function replace_text_ranges(
  text: string,
  ranges: readonly TextRange[],
  replacement: string,
): string {
  let result = text;
  for (const range of last_first(ranges)) {
    result = result.slice(0, range.start) + replacement + result.slice(range.end);
  }
  return result;
}

function text_nodes(root: Node): Text[] {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    nodes.push(node as Text);
  }
  return nodes;
}

/**
 * Replaces one range of the root's text: the first text node it overlaps takes the replacement
 * in place of its overlapped part, and later nodes lose their overlapped parts.
 */
function replace_range_in_nodes(root: Node, range: TextRange, replacement: string): void {
  let offset = 0;
  let replaced = false;
  for (const node of text_nodes(root)) {
    const nodeStart = offset;
    const nodeEnd = offset + node.data.length;
    offset = nodeEnd;
    if (nodeEnd <= range.start || nodeStart >= range.end) continue;
    const from = Math.max(range.start, nodeStart) - nodeStart;
    const to = Math.min(range.end, nodeEnd) - nodeStart;
    node.data = node.data.slice(0, from) + (replaced ? "" : replacement) + node.data.slice(to);
    replaced = true;
  }
}

/** Stored inline HTML with the ranges of its text content replaced, the markup kept. */
export function replace_in_html(
  html: string,
  ranges: readonly TextRange[],
  replacement: string,
): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  // From the last range to the first, so the offsets of the earlier ranges stay valid.
  for (const range of last_first(ranges)) {
    replace_range_in_nodes(template.content, range, replacement);
  }
  return template.innerHTML;
}

function replace_in_cell(
  props: Block["props"],
  at: CellPosition,
  ranges: readonly TextRange[],
  replacement: string,
): Block["props"] {
  const shape = table_shape(props);
  const html = at.row < 0 ? shape.headers[at.column] : shape.rows[at.row]?.[at.column];
  const next = replace_in_html(html ?? "", ranges, replacement);
  return table_props(props, set_cell(shape, at, next));
}

function replace_in_block(
  block: Block,
  unitMatches: readonly { unit: SearchUnit; ranges: TextRange[] }[],
  replacement: string,
): Block {
  let content = block.content;
  let props = block.props;
  for (const { unit, ranges } of unitMatches) {
    if (unit.kind === "code") content = replace_text_ranges(content, ranges, replacement);
    else if (unit.kind === "rich") content = replace_in_html(content, ranges, replacement);
    else props = replace_in_cell(props, unit, ranges, replacement);
  }
  return changed_block(block, { content, props });
}

/** The block list with the given matches replaced; blocks without a match stay the same objects. */
export function replace_matches_in_blocks(
  blocks: readonly Block[],
  units: readonly SearchUnit[],
  matches: readonly FindMatch[],
  replacement: string,
): Block[] {
  const byBlock = new Map<string, Map<number, TextRange[]>>();
  for (const match of matches) {
    const unit = units[match.unit];
    if (unit === undefined) continue;
    const byUnit = byBlock.get(unit.blockId) ?? new Map<number, TextRange[]>();
    byUnit.set(match.unit, [...(byUnit.get(match.unit) ?? []), match]);
    byBlock.set(unit.blockId, byUnit);
  }
  return blocks.map((block) => {
    const byUnit = byBlock.get(block.id);
    if (byUnit === undefined) return block;
    const unitMatches = [...byUnit].flatMap(([index, ranges]) => {
      const unit = units[index];
      return unit === undefined ? [] : [{ unit, ranges }];
    });
    return replace_in_block(block, unitMatches, replacement);
  });
}
