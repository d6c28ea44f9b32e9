// Which node labels a picture draws, at any zoom: asked-for labels (the current node, matches)
// always, then the others by node size, each only where it overlaps no label kept before.
import type { GraphData } from "./graph-model";
import type { View } from "./graph-layout";

export const node_radius = (degree: number) => 4 + Math.min(10, 2.2 * Math.sqrt(degree));
export const cut = (text: string, length: number) => [...text].slice(0, length).join("");

/** The cut a node's label is drawn with. */
export const LABEL_LENGTH = 24;
const LABEL_HEIGHT = 14;
const GAP = 2;
const CELL = 64;

/** A label's width in pixels at 12 px, estimated: wide characters (CJK and up) take a full em. */
export function label_width(text: string): number {
  let width = 0;
  for (const char of text) width += (char.codePointAt(0) ?? 0) >= 0x2e80 ? 12 : 7;
  return width;
}

/** Where a node's label is drawn on screen (its centre and baseline). */
export function label_anchor(
  data: GraphData,
  x: Float64Array,
  y: Float64Array,
  view: View,
  i: number,
) {
  const sx = (x[i] as number) * view.scale + view.tx;
  const sy =
    ((y[i] as number) - node_radius(data.nodes[i]?.degree ?? 0) - 4) * view.scale + view.ty;
  return { sx, sy };
}

export function label_on_screen(sx: number, sy: number, width: number, height: number): boolean {
  return sx >= -150 && sx <= width + 150 && sy >= -20 && sy <= height + 20;
}

export interface LabelScene {
  data: GraphData;
  x: Float64Array;
  y: Float64Array;
  view: View;
  width: number;
  height: number;
}

/** The labels of `candidates` that fit, `asked` ones always; in drawing order. */
export function fitting_labels(
  scene: LabelScene,
  candidates: ArrayLike<number>,
  asked: ArrayLike<number>,
): Int32Array {
  const { data } = scene;
  const askedSet = new Set(Array.from(asked));
  const degree = (i: number) => data.nodes[i]?.degree ?? 0;
  const order = Array.from(candidates).sort(
    (a, b) => Number(askedSet.has(b)) - Number(askedSet.has(a)) || degree(b) - degree(a) || a - b,
  );
  const cells = new Map<number, number[]>();
  const boxes: number[] = [];
  const kept: number[] = [];
  const cell_keys = (left: number, top: number, right: number, bottom: number) => {
    const keys: number[] = [];
    for (let cx = Math.floor(left / CELL); cx <= Math.floor(right / CELL); cx += 1)
      for (let cy = Math.floor(top / CELL); cy <= Math.floor(bottom / CELL); cy += 1)
        keys.push(cx * 100_003 + cy);
    return keys;
  };
  for (const i of order) {
    const { sx, sy } = label_anchor(data, scene.x, scene.y, scene.view, i);
    if (!label_on_screen(sx, sy, scene.width, scene.height)) continue;
    const half = label_width(cut(data.nodes[i]?.title ?? "", LABEL_LENGTH)) / 2 + GAP;
    const box = [sx - half, sy - LABEL_HEIGHT, sx + half, sy + GAP];
    const [left, top, right, bottom] = box as [number, number, number, number];
    const keys = cell_keys(left, top, right, bottom);
    const overlaps = keys.some((key) =>
      (cells.get(key) ?? []).some(
        (at) =>
          left < (boxes[at + 2] as number) &&
          right > (boxes[at] as number) &&
          top < (boxes[at + 3] as number) &&
          bottom > (boxes[at + 1] as number),
      ),
    );
    if (overlaps && !askedSet.has(i)) continue;
    const at = boxes.length;
    boxes.push(...box);
    for (const key of keys) {
      const list = cells.get(key);
      if (list === undefined) cells.set(key, [at]);
      else list.push(at);
    }
    kept.push(i);
  }
  return Int32Array.from(kept);
}
