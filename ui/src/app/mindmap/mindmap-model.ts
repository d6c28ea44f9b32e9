// The mind map of a note: its heading outline (and list items) as a tree, and the edits the map
// makes, each one a new block list for the editor's own change path.
import { changed_block, new_block } from "../../editor/model/block-types";
import type { Block } from "../../lib/types";

export type MapKind = "root" | "heading" | "item";

export interface MapNode {
  id: string;
  kind: MapKind;
  label: string;
  level: number;
  /** Position of its block; -1 for the root. */
  index: number;
  children: MapNode[];
}

export const ROOT_ID = "root";
const ITEM_TYPES = new Set(["bullet", "numbered", "todo"]);

/** 1 to 3 for headings, 0 for anything else. */
export function heading_level(block: Block): number {
  const match = /^heading([123])$/.exec(block.blockType);
  return match === null ? 0 : Number(match[1]);
}

export const is_item = (block: Block) => ITEM_TYPES.has(block.blockType);

function label_of(block: Block): string {
  const source = block.plainText !== "" ? block.plainText : block.content.replace(/<[^>]*>/g, "");
  const text = source.replace(/\s+/g, " ").trim();
  return text === "" ? "（空）" : text;
}

export function build_tree(title: string, blocks: readonly Block[], showItems: boolean): MapNode {
  const root: MapNode = {
    id: ROOT_ID,
    kind: "root",
    label: title.trim() === "" ? "无标题" : title.trim(),
    level: 0,
    index: -1,
    children: [],
  };
  const open: MapNode[] = [root];
  blocks.forEach((block, index) => {
    const level = heading_level(block);
    if (level > 0) {
      while (open.length > 1 && (open[open.length - 1] as MapNode).level >= level) open.pop();
      const node: MapNode = {
        id: block.id,
        kind: "heading",
        label: label_of(block),
        level,
        index,
        children: [],
      };
      (open[open.length - 1] as MapNode).children.push(node);
      open.push(node);
    } else if (showItems && is_item(block)) {
      const parent = open[open.length - 1] as MapNode;
      parent.children.push({
        id: block.id,
        kind: "item",
        label: label_of(block),
        level: parent.level + 1,
        index,
        children: [],
      });
    }
  });
  return root;
}

/** End (exclusive) of a block's section: a heading runs to the next heading of its rank or higher. */
export function section_end(blocks: readonly Block[], index: number): number {
  const level = heading_level(blocks[index] as Block);
  if (level === 0) return index + 1;
  let end = index + 1;
  while (end < blocks.length) {
    const next = heading_level(blocks[end] as Block);
    if (next > 0 && next <= level) break;
    end += 1;
  }
  return end;
}

/** sortOrder 0, 1, 2 … over the whole list; only blocks whose place changed get new objects. */
export function renumber(blocks: readonly Block[]): Block[] {
  return blocks.map((block, index) =>
    block.sortOrder === index ? block : { ...block, sortOrder: index },
  );
}

export type EditResult = { blocks: Block[]; selected: string } | { error: string };

const heading_type = (level: number) => `heading${level}`;

export function find_node(root: MapNode, id: string): MapNode | null {
  if (root.id === id) return root;
  for (const child of root.children) {
    const found = find_node(child, id);
    if (found !== null) return found;
  }
  return null;
}

function insert_at(blocks: readonly Block[], at: number, block: Block): Block[] {
  return renumber([...blocks.slice(0, at), block, ...blocks.slice(at)]);
}

/** Tab: a child of the selected node. */
export function add_child(pageId: string, blocks: readonly Block[], node: MapNode): EditResult {
  if (node.kind === "item") return { error: "列表项下不能再加子主题" };
  if (node.kind === "root") {
    const block = new_block(pageId, "heading1", "新主题");
    return { blocks: insert_at(blocks, blocks.length, block), selected: block.id };
  }
  const type = node.level >= 3 ? "bullet" : heading_type(node.level + 1);
  const block = new_block(pageId, type, "新主题");
  return { blocks: insert_at(blocks, section_end(blocks, node.index), block), selected: block.id };
}

/** Enter: a sibling of the selected node (a child when the root is selected). */
export function add_sibling(pageId: string, blocks: readonly Block[], node: MapNode): EditResult {
  if (node.kind === "root") return { error: "根节点没有同级主题" };
  const source = blocks[node.index] as Block;
  if (node.kind === "heading") {
    const block = new_block(pageId, source.blockType, "新主题");
    return {
      blocks: insert_at(blocks, section_end(blocks, node.index), block),
      selected: block.id,
    };
  }
  const block = new_block(pageId, source.blockType, "新主题");
  return { blocks: insert_at(blocks, node.index + 1, block), selected: block.id };
}

export type DropPlace = "before" | "after" | "inside";

export const MOVE_REFUSED =
  "不能放在这里（不能移到自己下面，标题最多三级，标题和列表项不能互换位置）";

/** Moves the dragged node's section before, after or inside the target; null when refused. */
export function move_node(
  blocks: readonly Block[],
  dragged: MapNode,
  target: MapNode,
  place: DropPlace,
): Block[] | null {
  if (dragged.kind === "root") return null;
  const from = dragged.index;
  const to = section_end(blocks, from);
  if (target.id === dragged.id) return null;
  if (target.kind !== "root" && target.index >= from && target.index < to) return null;
  const where: DropPlace = target.kind === "root" ? "inside" : place;
  if (where !== "inside" && (dragged.kind === "heading") !== (target.kind === "heading"))
    return null;
  if (where === "inside" && target.kind === "item") return null;
  const section = blocks.slice(from, to);
  if (dragged.kind === "heading") {
    const newLevel = where === "inside" ? target.level + 1 : target.level;
    const shift = newLevel - dragged.level;
    if (shift !== 0) {
      for (const block of section) {
        const level = heading_level(block);
        if (level > 0 && (level + shift < 1 || level + shift > 3)) return null;
      }
      for (let i = 0; i < section.length; i += 1) {
        const block = section[i] as Block;
        const level = heading_level(block);
        if (level > 0)
          section[i] = changed_block(block, { blockType: heading_type(level + shift) });
      }
    }
  }
  const rest = [...blocks.slice(0, from), ...blocks.slice(to)];
  const targetAt = target.kind === "root" ? -1 : rest.findIndex((block) => block.id === target.id);
  let at: number;
  if (where === "before") at = targetAt;
  else if (where === "after") {
    at = target.kind === "heading" ? section_end(rest, targetAt) : targetAt + 1;
  } else if (target.kind === "root") {
    at = dragged.kind === "heading" ? rest.length : first_heading(rest, 0, rest.length);
  } else {
    const end = section_end(rest, targetAt);
    at = dragged.kind === "heading" ? end : first_heading(rest, targetAt + 1, end);
  }
  return renumber([...rest.slice(0, at), ...section, ...rest.slice(at)]);
}

/** The first heading in blocks[from, to), or `to`. */
function first_heading(blocks: readonly Block[], from: number, to: number): number {
  for (let i = from; i < to; i += 1) if (heading_level(blocks[i] as Block) > 0) return i;
  return to;
}

const escape_html = (text: string) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** The block renamed, or null when the text is empty or unchanged. */
export function rename_node(blocks: readonly Block[], node: MapNode, text: string): Block[] | null {
  const trimmed = text.trim();
  const block = blocks[node.index];
  if (
    node.kind === "root" ||
    block === undefined ||
    trimmed === "" ||
    trimmed === block.plainText
  ) {
    return null;
  }
  const next = blocks.slice();
  next[node.index] = {
    ...block,
    content: escape_html(trimmed),
    plainText: trimmed,
    updatedAt: new Date().toISOString(),
  };
  return renumber(next);
}

export const UNDO_LIMIT = 100;

/** The previous block lists, newest last, at most 100. */
export class UndoStack {
  private entries: Block[][] = [];
  push(blocks: Block[]): void {
    this.entries.push(blocks);
    if (this.entries.length > UNDO_LIMIT) this.entries.shift();
  }
  pop(): Block[] | undefined {
    return this.entries.pop();
  }
  clear(): void {
    this.entries = [];
  }
  get size(): number {
    return this.entries.length;
  }
}
