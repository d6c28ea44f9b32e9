// Drawing the graph on one canvas and finding what lies under the pointer. Styles are worked out
// once per change of what they depend on; a frame only walks the positions.
import type { View } from "./graph-layout";
import { LONE_REGION, type GraphData, type Region } from "./graph-model";

export const node_radius = (degree: number) => 4 + Math.min(10, 2.2 * Math.sqrt(degree));
export const cut = (text: string, length: number) => [...text].slice(0, length).join("");

const TYPE_FILL: Record<string, string> = {
  database: "#1fa3a3",
  folder: "#c9a227",
  file: "#6f8fb8",
};
const PLAIN_FILL = "#8a8f98";
const MATCH_STROKE = "#ffb300";
const DIM = 0.15;

/** Theme colours read from the canvas's style, as the stylesheet gives them. */
export interface Palette {
  muted: string;
  accent: string;
  text: string;
  secondary: string;
  background: string;
  hover: string;
  border: string;
  font: string;
}

export function read_palette(element: Element): Palette {
  const style = getComputedStyle(element);
  const value = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  return {
    muted: value("--text-muted", "#999"),
    accent: value("--accent-color", "#2383e2"),
    text: value("--text-primary", "#222"),
    secondary: value("--text-secondary", "#666"),
    background: value("--bg-primary", "#fff"),
    hover: value("--bg-hover", "#eee"),
    border: value("--border-color", "#ddd"),
    font: style.fontFamily || "sans-serif",
  };
}

export interface NodeLook {
  fill: string;
  stroke: string;
  strokeWidth: number;
  alpha: number;
}

export interface Appearance {
  currentId: string | null;
  matches: ReadonlySet<number>;
  colours: ReadonlyMap<string, string> | null;
}

/** How a node is drawn without hover: its type, current, match, outside and dimmed states. */
export function node_look(
  data: GraphData,
  index: number,
  look: Appearance,
  palette: Palette,
): NodeLook {
  const node = data.nodes[index];
  const current = node?.id === look.currentId;
  let fill = TYPE_FILL[node?.pageType ?? ""] ?? PLAIN_FILL;
  const projectColour = node === undefined ? undefined : look.colours?.get(node.projectId);
  if (current) fill = palette.accent;
  else if (projectColour !== undefined) fill = projectColour;
  let stroke = palette.background;
  let strokeWidth = 1.5;
  if (current) {
    stroke = palette.text;
    strokeWidth = 2.5;
  }
  if (look.matches.has(index)) {
    stroke = MATCH_STROKE;
    strokeWidth = 3;
  }
  let alpha = node?.outside ? 0.45 : 1;
  if (look.matches.size > 0 && !look.matches.has(index)) alpha = DIM;
  return { fill, stroke, strokeWidth, alpha };
}

/** The class names a node would carry, for the journeys that ask about one node. */
export function node_classes(data: GraphData, index: number, look: Appearance): string {
  const node = data.nodes[index];
  if (node === undefined) return "";
  const classes = ["nb-graph-node", `is-${node.pageType}`];
  if (node.id === look.currentId) classes.push("is-current");
  if (look.matches.has(index)) classes.push("is-match");
  if (node.outside) classes.push("is-outside");
  if (look.matches.size > 0 && !look.matches.has(index)) classes.push("is-dimmed");
  return classes.join(" ");
}

/** Nodes sharing one look, drawn as one path. */
export interface LookGroup {
  look: NodeLook;
  members: number[];
}

export function group_looks(
  data: GraphData,
  look: Appearance,
  palette: Palette,
): { groups: LookGroup[]; labelled: Int32Array; titles: string[] } {
  const byKey = new Map<string, LookGroup>();
  data.nodes.forEach((_, index) => {
    const one = node_look(data, index, look, palette);
    const key = `${one.fill}|${one.stroke}|${one.strokeWidth}|${one.alpha}`;
    let group = byKey.get(key);
    if (group === undefined) {
      group = { look: one, members: [] };
      byKey.set(key, group);
    }
    group.members.push(index);
  });
  // Labels that show at any zoom: the current node, matches and well-linked nodes.
  const labelled = data.nodes.flatMap((node, index) =>
    node.id === look.currentId || look.matches.has(index) || node.degree >= 4 ? [index] : [],
  );
  return {
    groups: [...byKey.values()],
    labelled: Int32Array.from(labelled),
    titles: data.nodes.map((node) => cut(node.title, 24)),
  };
}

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

export interface Scene {
  data: GraphData;
  x: Float64Array;
  y: Float64Array;
  view: View;
  width: number;
  height: number;
  groups: LookGroup[];
  labelled: Int32Array;
  /** Each node's label text, cut once. */
  titles: string[];
  zoomedIn: boolean;
  /** The hovered node, and it with its neighbours. */
  hovered: number | null;
  hot: ReadonlySet<number> | null;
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

function edge_path(
  context: CanvasRenderingContext2D,
  scene: Scene,
  pick: (source: number, target: number, parent: boolean) => boolean,
): void {
  const { data, x, y } = scene;
  context.beginPath();
  for (const edge of data.edges) {
    if (!pick(edge.source, edge.target, edge.kind === "parent")) continue;
    context.moveTo(x[edge.source] as number, y[edge.source] as number);
    context.lineTo(x[edge.target] as number, y[edge.target] as number);
  }
}

/** Paints one frame; the context is in device pixels, `ratio` of them to a CSS pixel. */
export function paint(context: CanvasRenderingContext2D, scene: Scene, ratio: number): RegionBox[] {
  const { data, x, y, view, palette, hot } = scene;
  const { scale, tx, ty } = view;
  const px = 1 / scale;
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, scene.width, scene.height);
  context.setTransform(ratio * scale, 0, 0, ratio * scale, ratio * tx, ratio * ty);

  const boxes: RegionBox[] = [];
  const circles =
    scene.regions === null
      ? null
      : region_circles(scene.regions.of, scene.regions.regions.length, x, y);
  if (scene.regions !== null && circles !== null) {
    scene.regions.regions.forEach((region, r) => {
      const radius = circles.r[r] as number;
      if (radius === 0) return;
      context.beginPath();
      context.arc(circles.cx[r] as number, circles.cy[r] as number, radius, 0, 2 * Math.PI);
      context.globalAlpha = 0.08;
      context.fillStyle = region.colour ?? palette.hover;
      context.fill();
      context.globalAlpha = 0.5;
      context.strokeStyle = region.colour ?? palette.border;
      context.lineWidth = px;
      context.stroke();
    });
  }

  const hovered = scene.hovered ?? -1;
  const isHotEdge = (s: number, t: number) => s === hovered || t === hovered;
  context.lineWidth = px;
  context.strokeStyle = palette.muted;
  context.setLineDash([3 * px, 3 * px]);
  edge_path(context, scene, (s, t, parent) => parent && !isHotEdge(s, t));
  context.globalAlpha = hot === null ? 0.3 : 0.12;
  context.stroke();
  context.setLineDash([]);
  edge_path(context, scene, (s, t, parent) => !parent && !isHotEdge(s, t));
  context.globalAlpha = hot === null ? 0.45 : 0.12;
  context.stroke();
  if (hot !== null) {
    edge_path(context, scene, (s, t) => isHotEdge(s, t));
    context.globalAlpha = 0.9;
    context.strokeStyle = palette.accent;
    context.lineWidth = 1.6 * px;
    context.stroke();
  }

  const draw_nodes = (members: readonly number[], look: NodeLook, alpha: number) => {
    context.beginPath();
    for (const i of members) {
      const r = node_radius(data.nodes[i]?.degree ?? 0);
      context.moveTo((x[i] as number) + r, y[i] as number);
      context.arc(x[i] as number, y[i] as number, r, 0, 2 * Math.PI);
    }
    context.globalAlpha = alpha;
    context.fillStyle = look.fill;
    context.fill();
    context.strokeStyle = look.stroke;
    context.lineWidth = look.strokeWidth * px;
    context.stroke();
  };
  for (const group of scene.groups) {
    if (hot === null) draw_nodes(group.members, group.look, group.look.alpha);
    else {
      draw_nodes(
        group.members.filter((i) => !hot.has(i)),
        group.look,
        Math.min(group.look.alpha, DIM),
      );
      draw_nodes(
        group.members.filter((i) => hot.has(i)),
        group.look,
        group.look.alpha,
      );
    }
  }

  // Labels and region texts keep their screen size: they are drawn in screen pixels.
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.textAlign = "center";
  context.textBaseline = "alphabetic";
  context.font = `12px ${palette.font}`;
  context.fillStyle = palette.text;
  const label = (i: number) => {
    const sx = (x[i] as number) * scale + tx;
    const sy = ((y[i] as number) - node_radius(data.nodes[i]?.degree ?? 0) - 4) * scale + ty;
    if (sx < -150 || sx > scene.width + 150 || sy < -20 || sy > scene.height + 20) return;
    context.globalAlpha = hot === null || hot.has(i) ? 1 : DIM;
    context.fillText(scene.titles[i] ?? "", sx, sy);
  };
  if (scene.zoomedIn) for (let i = 0; i < data.nodes.length; i += 1) label(i);
  else {
    for (const i of scene.labelled) label(i);
    if (hot !== null) {
      const always = new Set(scene.labelled);
      for (const i of hot) if (!always.has(i)) label(i);
    }
  }

  if (scene.regions !== null && circles !== null) {
    context.font = `600 12px ${palette.font}`;
    scene.regions.regions.forEach((region, r) => {
      if (circles.r[r] === 0) return;
      const text = cut(region.label, 20);
      const sx = (circles.cx[r] as number) * scale + tx;
      const sy = ((circles.cy[r] as number) - (circles.r[r] as number) - 8) * scale + ty;
      context.globalAlpha = 1;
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
    });
  }
  context.globalAlpha = 1;
  return boxes;
}

const CELL = 32;

/** A grid over the positions for finding the node under the pointer. */
export class HitGrid {
  private readonly cells = new Map<number, number[]>();
  constructor(
    private readonly data: GraphData,
    private readonly x: Float64Array,
    private readonly y: Float64Array,
  ) {
    for (let i = 0; i < data.nodes.length; i += 1) {
      const key = this.key(
        Math.floor((x[i] as number) / CELL),
        Math.floor((y[i] as number) / CELL),
      );
      const cell = this.cells.get(key);
      if (cell === undefined) this.cells.set(key, [i]);
      else cell.push(i);
    }
  }
  private key(cx: number, cy: number): number {
    return (cx + 100_000) * 200_003 + (cy + 100_000);
  }
  /** The topmost node whose disc (with `slack` more) holds the point. */
  at(wx: number, wy: number, slack: number): number | null {
    const reach = 14 + slack;
    let best: number | null = null;
    for (let cx = Math.floor((wx - reach) / CELL); cx <= Math.floor((wx + reach) / CELL); cx += 1) {
      for (
        let cy = Math.floor((wy - reach) / CELL);
        cy <= Math.floor((wy + reach) / CELL);
        cy += 1
      ) {
        for (const i of this.cells.get(this.key(cx, cy)) ?? []) {
          const r = node_radius(this.data.nodes[i]?.degree ?? 0) + slack;
          const dx = wx - (this.x[i] as number);
          const dy = wy - (this.y[i] as number);
          if (dx * dx + dy * dy <= r * r && (best === null || i > best)) best = i;
        }
      }
    }
    return best;
  }
}
