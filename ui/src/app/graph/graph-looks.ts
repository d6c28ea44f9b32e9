// How each node of the graph looks (type, current, match, outside, dimmed) with the theme's
// colours, and the nodes grouped by look so a picture draws each group as one path.
import type { GraphData } from "./graph-model";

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

export interface Looks {
  groups: LookGroup[];
  /** Each node's look. */
  lookOf: NodeLook[];
  /** Nodes labelled at any zoom. */
  labelled: Int32Array;
  /** The labels a sketch keeps: the current node's and the matches'. */
  marked: Int32Array;
  /** Each node's label text, cut when first drawn. */
  titles: (string | undefined)[];
}

export function group_looks(data: GraphData, look: Appearance, palette: Palette): Looks {
  const byKey = new Map<string, LookGroup>();
  const lookOf: NodeLook[] = [];
  data.nodes.forEach((_, index) => {
    const one = node_look(data, index, look, palette);
    const key = `${one.fill}|${one.stroke}|${one.strokeWidth}|${one.alpha}`;
    let group = byKey.get(key);
    if (group === undefined) {
      group = { look: one, members: [] };
      byKey.set(key, group);
    }
    group.members.push(index);
    lookOf.push(group.look);
  });
  // Labels that show at any zoom: the current node, matches and well-linked nodes.
  const labelled: number[] = [];
  const marked: number[] = [];
  data.nodes.forEach((node, index) => {
    const asked = node.id === look.currentId || look.matches.has(index);
    if (asked) marked.push(index);
    if (asked || node.degree >= 4) labelled.push(index);
  });
  return {
    groups: [...byKey.values()],
    lookOf,
    labelled: Int32Array.from(labelled),
    marked: Int32Array.from(marked),
    titles: new Array<string | undefined>(data.nodes.length),
  };
}
