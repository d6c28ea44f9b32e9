// Where the mind map's nodes go: one column per depth, each subtree a band as tall as its
// children need, node widths from the measured label.
import type { MapNode } from "./mindmap-model";

export interface NodeBox {
  node: MapNode;
  parentId: string | null;
  x: number;
  y: number;
  width: number;
  height: number;
  fontSize: number;
  fontWeight: number;
  text: string;
  /** Descendants hidden by folding. */
  hidden: number;
}

export interface MapLayout {
  boxes: NodeBox[];
  width: number;
  height: number;
}

const COLUMN_GAP = 56;
const FONT_STACK = 'system-ui, -apple-system, "Segoe UI", "Noto Sans CJK SC", sans-serif';

export function metrics(node: MapNode) {
  if (node.kind === "root")
    return { fontSize: 16, fontWeight: 700, padding: 16, height: 40, min: 56 };
  if (node.kind === "item")
    return { fontSize: 12.5, fontWeight: 400, padding: 6, height: 24, min: 40 };
  return node.level === 1
    ? { fontSize: 14, fontWeight: 600, padding: 12, height: 30, min: 56 }
    : { fontSize: 13, fontWeight: 500, padding: 12, height: 30, min: 56 };
}

export const cut_label = (label: string) => {
  const chars = [...label];
  return chars.length > 28 ? `${chars.slice(0, 27).join("")}…` : label;
};

export type Measure = (text: string, fontSize: number, fontWeight: number) => number;

let context: CanvasRenderingContext2D | null | undefined;

/** Label widths in the system sans-serif face; a rough estimate where no canvas exists. */
export const measure_text: Measure = (text, fontSize, fontWeight) => {
  if (context === undefined) {
    try {
      context = document.createElement("canvas").getContext("2d");
    } catch {
      context = null;
    }
  }
  if (context === null) return [...text].length * fontSize * 0.6;
  context.font = `${fontWeight} ${fontSize}px ${FONT_STACK}`;
  return context.measureText(text).width;
};

const count_all = (node: MapNode): number =>
  node.children.reduce((sum, child) => sum + 1 + count_all(child), 0);

export function layout_map(
  root: MapNode,
  folded: ReadonlySet<string>,
  measure: Measure = measure_text,
): MapLayout {
  const boxes: NodeBox[] = [];
  const columnWidth: number[] = [];
  const bandHeight = new Map<string, number>();
  const sized = new Map<string, NodeBox>();

  const size = (node: MapNode, depth: number, parentId: string | null): number => {
    const m = metrics(node);
    const text = cut_label(node.label);
    const width = Math.max(m.min, measure(text, m.fontSize, m.fontWeight) + 2 * m.padding);
    columnWidth[depth] = Math.max(columnWidth[depth] ?? 0, width);
    const isFolded = folded.has(node.id) && node.children.length > 0;
    const box: NodeBox = {
      node,
      parentId,
      x: 0,
      y: 0,
      width,
      height: m.height,
      fontSize: m.fontSize,
      fontWeight: m.fontWeight,
      text,
      hidden: isFolded ? count_all(node) : 0,
    };
    sized.set(node.id, box);
    boxes.push(box);
    let children = 0;
    if (!isFolded) for (const child of node.children) children += size(child, depth + 1, node.id);
    const band = Math.max(m.height + 10, children);
    bandHeight.set(node.id, band);
    return band;
  };
  const total = size(root, 0, null);

  const columnX: number[] = [0];
  for (let depth = 1; depth < columnWidth.length; depth += 1) {
    columnX[depth] =
      (columnX[depth - 1] as number) + (columnWidth[depth - 1] as number) + COLUMN_GAP;
  }

  const place = (node: MapNode, depth: number, top: number) => {
    const box = sized.get(node.id) as NodeBox;
    const band = bandHeight.get(node.id) as number;
    box.x = columnX[depth] as number;
    box.y = top + (band - box.height) / 2;
    if (box.hidden > 0) return;
    const children = node.children.reduce((sum, child) => sum + (bandHeight.get(child.id) ?? 0), 0);
    let y = top + (band - children) / 2;
    for (const child of node.children) {
      place(child, depth + 1, y);
      y += bandHeight.get(child.id) ?? 0;
    }
  };
  place(root, 0, 0);

  const width = boxes.reduce((right, box) => Math.max(right, box.x + box.width), 0);
  return { boxes, width, height: total };
}

export interface MapView {
  scale: number;
  tx: number;
  ty: number;
}

export function fit_map(layout: MapLayout, width: number, height: number): MapView {
  const scale = Math.min(
    1.2,
    Math.max(
      0.2,
      Math.min(
        (width - 80) / Math.max(1, layout.width),
        (height - 80) / Math.max(1, layout.height),
      ),
    ),
  );
  return { scale, tx: 40, ty: (height - layout.height * scale) / 2 };
}
