// The graph's pictures. A picture is drawn into a canvas of its own a few steps per frame, each
// step finished (rasterised) before the clock is read, so no frame waits for a whole picture of
// a large graph. The page's canvas shows the last finished picture, scaled and moved when the
// view changed since it was drawn, with a hover drawn over it and the region labels on top.
import type { View } from "./graph-layout";
import type { GraphData } from "./graph-model";
import { HOVER_DIM, paint_hover, picture_steps, type RegionBox, type Scene } from "./graph-paint";

/** Drawing time a frame may spend on the next picture. */
export const FRAME_BUDGET_MS = 8;

/** The two canvases a picture is drawn on: the graph, and the region labels over it. */
export interface PictureCanvases {
  canvas: HTMLCanvasElement;
  labels: HTMLCanvasElement;
}

export interface Picture extends PictureCanvases {
  /** What it shows: the positions, view and size it was drawn with. */
  scene: Scene;
  ratio: number;
  boxes: RegionBox[];
}

function sized_context(canvas: HTMLCanvasElement, scene: Scene, ratio: number) {
  canvas.width = Math.max(1, Math.round(scene.width * ratio));
  canvas.height = Math.max(1, Math.round(scene.height * ratio));
  // Read back after every step: a canvas kept in memory makes that cheap.
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (context === null) throw new Error("no 2d canvas");
  return context;
}

export class PictureJob {
  readonly picture: Picture;
  private readonly contexts: CanvasRenderingContext2D[];
  private readonly steps: (() => void)[];
  private next = 0;

  constructor({ canvas, labels }: PictureCanvases, scene: Scene, ratio: number) {
    const context = sized_context(canvas, scene, ratio);
    const labelContext = sized_context(labels, scene, ratio);
    this.contexts = [context, labelContext];
    const { steps, boxes } = picture_steps(context, labelContext, scene, ratio);
    this.steps = steps;
    this.picture = { canvas, labels, scene, ratio, boxes };
  }

  get done(): boolean {
    return this.next >= this.steps.length;
  }

  /** Runs steps until `budget` milliseconds are spent or the picture is done. */
  advance(budget: number): boolean {
    const started = performance.now();
    while (!this.done) {
      (this.steps[this.next] as () => void)();
      this.next += 1;
      // Reading a pixel makes a canvas draw what was asked now, inside this step.
      for (const context of this.contexts) context.getImageData(0, 0, 1, 1);
      if (performance.now() - started >= budget) break;
    }
    return this.done;
  }
}

/** The hovered node's neighbours (itself included) and edges, from the scene's adjacency. */
export interface HoverSet {
  hot: readonly number[];
  edges: readonly number[];
}

/** Each node's edges, so a hover touches only its own. */
export function incident_edges(data: GraphData): number[][] {
  const list: number[][] = data.nodes.map(() => []);
  data.edges.forEach((edge, index) => {
    list[edge.source]?.push(index);
    if (edge.target !== edge.source) list[edge.target]?.push(index);
  });
  return list;
}

export function hover_set(data: GraphData, incident: readonly number[][], index: number): HoverSet {
  const edges = incident[index] ?? [];
  const hot = new Set([index]);
  for (const at of edges) {
    const edge = data.edges[at];
    if (edge === undefined) continue;
    hot.add(edge.source);
    hot.add(edge.target);
  }
  return { hot: [...hot], edges };
}

/**
 * Shows `picture` on `context` (in device pixels) for `view`, with `hover` drawn over it and the
 * region labels, undimmed, on top.
 */
export function compose(
  context: CanvasRenderingContext2D,
  picture: Picture,
  view: View,
  width: number,
  height: number,
  hover: HoverSet | null,
): void {
  const { ratio, scene } = picture;
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.globalAlpha = 1;
  context.clearRect(0, 0, context.canvas.width, context.canvas.height);
  const k = view.scale / scene.view.scale;
  const show = (layer: HTMLCanvasElement, alpha: number) => {
    const { tx, ty } = scene.view;
    context.setTransform(k, 0, 0, k, ratio * (view.tx - tx * k), ratio * (view.ty - ty * k));
    context.globalAlpha = alpha;
    context.drawImage(layer, 0, 0);
    context.globalAlpha = 1;
  };
  show(picture.canvas, hover === null ? 1 : HOVER_DIM);
  if (hover !== null) {
    paint_hover(context, { ...scene, view, width, height }, ratio, hover.hot, hover.edges);
  }
  show(picture.labels, 1);
}
