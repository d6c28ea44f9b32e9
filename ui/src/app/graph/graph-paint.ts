// Drawing the graph on one canvas: a picture in bounded steps and a hover over it. Looks are
// worked out once per change of what they depend on (graph-looks); a step only walks positions.
import type { View } from "./graph-layout";
import type { Looks, NodeLook, Palette } from "./graph-looks";
import {
  cut,
  fitting_labels,
  label_anchor,
  label_on_screen,
  LABEL_LENGTH,
  node_radius,
  type LabelScene,
} from "./graph-labels";
import { LONE_REGION, type Region } from "./graph-model";

export { cut, node_radius } from "./graph-labels";

/**
 * Above this many labels the first picture is a sketch: its nodes, edges and regions with only
 * the marked labels, shown while the next picture draws the rest. Thousands of labels take the
 * best part of a second to draw, each new glyph being laid out and rasterised.
 */
export const SKETCH_FROM_LABELS = 500;

/** Each region as a circle around the mean of its nodes, reaching 34 past the farthest. */
export function region_circles(
  of: Int32Array,
  count: number,
  x: Float64Array,
  y: Float64Array,
): { cx: Float64Array; cy: Float64Array; r: Float64Array } {
  const cx = new Float64Array(count);
  const cy = new Float64Array(count);
  const members = new Int32Array(count);
  of.forEach((r, i) => {
    if (r < 0) return;
    cx[r] = (cx[r] as number) + (x[i] as number);
    cy[r] = (cy[r] as number) + (y[i] as number);
    members[r] = (members[r] as number) + 1;
  });
  for (let r = 0; r < count; r += 1) {
    if (members[r] === 0) continue;
    cx[r] = (cx[r] as number) / (members[r] as number);
    cy[r] = (cy[r] as number) / (members[r] as number);
  }
  const reach = new Float64Array(count);
  of.forEach((r, i) => {
    if (r < 0) return;
    const d = Math.hypot(
      (x[i] as number) - (cx[r] as number),
      (y[i] as number) - (cy[r] as number),
    );
    reach[r] = Math.max(reach[r] as number, d);
  });
  const radius = reach.map((d, r) => (members[r] === 0 ? 0 : d + 34));
  return { cx, cy, r: radius };
}

export interface Scene extends LabelScene {
  looks: Looks;
  zoomedIn: boolean;
  /** Only the marked labels (see `SKETCH_FROM_LABELS`). */
  sketch: boolean;
  regions: { regions: Region[]; of: Int32Array } | null;
  palette: Palette;
}

/** Where each region's label was drawn, in screen pixels, for clicks on it. */
export interface RegionBox {
  key: string;
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// Steps take about 5 ms on an idle machine, so that a busy one still stays under 50 ms.
const EDGES_PER_STEP = 1500;
// Dashed lines cost several times as much as solid ones.
const DASHED_PER_STEP = 400;
const NODES_PER_STEP = 250;
// A label drawn before costs a few hundredths of a millisecond; one never drawn may meet glyphs
// not rasterised yet, a few milliseconds each on a busy machine, so it shares a step with one
// other at most.
const LABELS_PER_STEP = 40;
const NEW_LABEL_COST = 20;
const REGIONS_PER_STEP = 50;
// Region discs are filled pixel by pixel: a step fills at most this many canvases' worth.
const REGION_CANVASES_PER_STEP = 2;

/** The picture under a hover, seen through this much of its opacity. */
export const HOVER_DIM = 0.25;

/**
 * Steps drawing `count` things, at most `size` of them each and, when `cost` is given, things
 * costing at most `budget` together (but always one).
 */
export function batches(
  count: number,
  size: number,
  draw: (from: number, to: number) => void,
  cost?: { of: (index: number) => number; budget: number },
) {
  const steps: (() => void)[] = [];
  for (let from = 0; from < count;) {
    let to = from + 1;
    let spent = cost?.of(from) ?? 0;
    while (to < count && to - from < size) {
      const next = cost?.of(to) ?? 0;
      if (cost !== undefined && spent + next > cost.budget) break;
      spent += next;
      to += 1;
    }
    const start = from;
    steps.push(() => draw(start, to));
    from = to;
  }
  return steps;
}

function in_world(context: CanvasRenderingContext2D, view: View, ratio: number): void {
  const { scale, tx, ty } = view;
  context.setTransform(ratio * scale, 0, 0, ratio * scale, ratio * tx, ratio * ty);
}

// Labels and region texts keep their screen size: they are drawn in screen pixels.
function in_screen(context: CanvasRenderingContext2D, ratio: number, font: string): void {
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.textAlign = "center";
  context.textBaseline = "alphabetic";
  context.font = font;
}

function edge_path(
  context: CanvasRenderingContext2D,
  scene: Scene,
  edges: ArrayLike<number>,
  from: number,
  to: number,
): void {
  const { data, x, y } = scene;
  context.beginPath();
  for (let k = from; k < to; k += 1) {
    const edge = data.edges[edges[k] as number];
    if (edge === undefined) continue;
    context.moveTo(x[edge.source] as number, y[edge.source] as number);
    context.lineTo(x[edge.target] as number, y[edge.target] as number);
  }
}

function draw_nodes(
  context: CanvasRenderingContext2D,
  scene: Scene,
  members: ArrayLike<number>,
  from: number,
  to: number,
  look: NodeLook,
): void {
  const { data, x, y } = scene;
  context.beginPath();
  for (let k = from; k < to; k += 1) {
    const i = members[k] as number;
    const r = node_radius(data.nodes[i]?.degree ?? 0);
    context.moveTo((x[i] as number) + r, y[i] as number);
    context.arc(x[i] as number, y[i] as number, r, 0, 2 * Math.PI);
  }
  context.globalAlpha = look.alpha;
  context.fillStyle = look.fill;
  context.fill();
  context.strokeStyle = look.stroke;
  context.lineWidth = look.strokeWidth / scene.view.scale;
  context.stroke();
}

function draw_label(context: CanvasRenderingContext2D, scene: Scene, i: number): void {
  const { data, x, y, view } = scene;
  const { sx, sy } = label_anchor(data, x, y, view, i);
  if (!label_on_screen(sx, sy, scene.width, scene.height)) return;
  const { titles } = scene.looks;
  titles[i] ??= cut(data.nodes[i]?.title ?? "", LABEL_LENGTH);
  context.fillText(titles[i], sx, sy);
}

function draw_region_labels(
  context: CanvasRenderingContext2D,
  scene: Scene,
  circles: ReturnType<typeof region_circles>,
  from: number,
  to: number,
  boxes: RegionBox[],
): void {
  const { view, palette } = scene;
  const regions = scene.regions?.regions ?? [];
  context.globalAlpha = 1;
  for (let r = from; r < to; r += 1) {
    const region = regions[r] as Region;
    if (circles.r[r] === 0) continue;
    const text = cut(region.label, 20);
    const sx = (circles.cx[r] as number) * view.scale + view.tx;
    const sy = ((circles.cy[r] as number) - (circles.r[r] as number) - 8) * view.scale + view.ty;
    context.fillStyle = region.key === LONE_REGION ? palette.secondary : palette.text;
    context.fillText(text, sx, sy);
    const half = context.measureText(text).width / 2;
    boxes.push({
      key: region.key,
      left: sx - half,
      right: sx + half,
      top: sy - 12,
      bottom: sy + 3,
    });
  }
}

// Region labels whose text was drawn once, per list of regions.
const drawnRegionLabels = new WeakMap<readonly Region[], Uint8Array>();

function label_cost(drawn: boolean): number {
  return drawn ? 1 : NEW_LABEL_COST;
}

const every_node = (count: number) => Int32Array.from({ length: count }, (_, i) => i);

/**
 * A picture of the scene as steps of bounded size, to be run in order (a few per frame on a
 * large graph): the graph on `context` and the region labels on `labelContext`, a layer of their
 * own that a hover shows undimmed; `boxes` is filled as the region labels are drawn. Contexts
 * are in device pixels, `ratio` of them to a CSS pixel.
 */
export function picture_steps(
  context: CanvasRenderingContext2D,
  labelContext: CanvasRenderingContext2D,
  scene: Scene,
  ratio: number,
): { steps: (() => void)[]; boxes: RegionBox[] } {
  const { data, x, y, view, palette, looks } = scene;
  // One CSS pixel in world units; lines are hairlines, just under one device pixel wide: the
  // rasteriser draws those directly, where a wider line is outlined as a path first, tens of
  // times slower on a large graph.
  const px = 1 / view.scale;
  const hairline = 0.99 / (view.scale * ratio);
  const boxes: RegionBox[] = [];
  const steps: (() => void)[] = [
    () => {
      for (const one of [context, labelContext]) {
        one.setTransform(ratio, 0, 0, ratio, 0, 0);
        one.globalAlpha = 1;
        one.clearRect(0, 0, scene.width, scene.height);
      }
    },
  ];
  const regions = scene.regions?.regions ?? [];
  const circles =
    scene.regions === null ? null : region_circles(scene.regions.of, regions.length, x, y);
  if (circles !== null) {
    const canvasArea = scene.width * scene.height;
    const disc = (r: number) =>
      Math.min(canvasArea, Math.PI * ((circles.r[r] as number) * view.scale) ** 2);
    const cost = { of: disc, budget: REGION_CANVASES_PER_STEP * canvasArea };
    steps.push(
      ...batches(
        regions.length,
        REGIONS_PER_STEP,
        (from, to) => {
          in_world(context, view, ratio);
          context.lineWidth = hairline;
          for (let r = from; r < to; r += 1) {
            const region = regions[r] as Region;
            const radius = circles.r[r] as number;
            if (radius === 0) continue;
            context.beginPath();
            context.arc(circles.cx[r] as number, circles.cy[r] as number, radius, 0, 2 * Math.PI);
            context.globalAlpha = 0.08;
            context.fillStyle = region.colour ?? palette.hover;
            context.fill();
            context.globalAlpha = 0.5;
            context.strokeStyle = region.colour ?? palette.border;
            context.stroke();
          }
        },
        cost,
      ),
    );
  }
  const parents: number[] = [];
  const links: number[] = [];
  data.edges.forEach((edge, index) => (edge.kind === "parent" ? parents : links).push(index));
  steps.push(
    ...batches(parents.length, DASHED_PER_STEP, (from, to) => {
      in_world(context, view, ratio);
      context.lineWidth = hairline;
      context.strokeStyle = palette.muted;
      context.setLineDash([3 * px, 3 * px]);
      edge_path(context, scene, parents, from, to);
      context.globalAlpha = 0.3;
      context.stroke();
      context.setLineDash([]);
    }),
    ...batches(links.length, EDGES_PER_STEP, (from, to) => {
      in_world(context, view, ratio);
      context.lineWidth = hairline;
      context.strokeStyle = palette.muted;
      edge_path(context, scene, links, from, to);
      context.globalAlpha = 0.45;
      context.stroke();
    }),
  );
  for (const group of looks.groups) {
    steps.push(
      ...batches(group.members.length, NODES_PER_STEP, (from, to) => {
        in_world(context, view, ratio);
        draw_nodes(context, scene, group.members, from, to, group.look);
      }),
    );
  }
  const font = `12px ${palette.font}`;
  // Only labels that overlap none: zoomed in, every node's label may show, further out only
  // those of the labelled nodes. A dense graph stays a mass of text at any fixed zoom.
  const labels = scene.sketch
    ? looks.marked
    : fitting_labels(
        scene,
        scene.zoomedIn ? every_node(data.nodes.length) : looks.labelled,
        looks.marked,
      );
  const node_at = (k: number) => labels[k] as number;
  steps.push(
    ...batches(
      labels.length,
      LABELS_PER_STEP,
      (from, to) => {
        in_screen(context, ratio, font);
        context.globalAlpha = 1;
        context.fillStyle = palette.text;
        for (let k = from; k < to; k += 1) draw_label(context, scene, node_at(k));
      },
      { of: (k) => label_cost(looks.titles[node_at(k)] !== undefined), budget: LABELS_PER_STEP },
    ),
  );
  if (circles !== null) {
    let drawn = drawnRegionLabels.get(regions);
    if (drawn === undefined) {
      drawn = new Uint8Array(regions.length);
      drawnRegionLabels.set(regions, drawn);
    }
    const marks = drawn;
    steps.push(
      ...batches(
        regions.length,
        LABELS_PER_STEP,
        (from, to) => {
          in_screen(labelContext, ratio, `600 ${font}`);
          draw_region_labels(labelContext, scene, circles, from, to, boxes);
          marks.fill(1, from, to);
        },
        { of: (r) => label_cost(marks[r] === 1), budget: LABELS_PER_STEP },
      ),
    );
  }
  steps.push(() => {
    context.globalAlpha = 1;
  });
  return { steps, boxes };
}

/**
 * What hovering a node draws over its picture, which the caller has drawn at `HOVER_DIM`: the
 * node's edges in the accent colour, it and its neighbours (`hot`) as they look undimmed, and
 * their labels.
 */
export function paint_hover(
  context: CanvasRenderingContext2D,
  scene: Scene,
  ratio: number,
  hot: readonly number[],
  edges: readonly number[],
): void {
  const { view, palette, looks } = scene;
  in_world(context, view, ratio);
  edge_path(context, scene, edges, 0, edges.length);
  context.globalAlpha = 0.9;
  context.strokeStyle = palette.accent;
  context.lineWidth = 1.6 / view.scale;
  context.stroke();
  for (const i of hot) {
    const look = looks.lookOf[i];
    if (look !== undefined) draw_nodes(context, scene, [i], 0, 1, look);
  }
  in_screen(context, ratio, `12px ${palette.font}`);
  context.globalAlpha = 1;
  context.fillStyle = palette.text;
  for (const i of hot) draw_label(context, scene, i);
  context.globalAlpha = 1;
}
