// What the link graph shows: items from the page list and the opened folders' Markdown files,
// their projects and colours, and the visible nodes and edges for the chosen scope and options.
import type { Page, PageTag } from "../../lib/types";

export type ItemType = "doc" | "database" | "folder" | "file";

export interface GraphItem {
  id: string;
  title: string;
  parentId: string | null;
  sortOrder: number;
  pageType: ItemType;
  path?: string;
}

export interface FolderGraphFile {
  path: string;
  rel: string;
  name: string;
  root: number;
}

export interface FolderGraph {
  files: FolderGraphFile[];
  links: [number, number][];
  truncated: boolean;
}

export interface GraphOptions {
  showParent: boolean;
  showOrphans: boolean;
  localOnly: boolean;
  scope: string;
  withNeighbors: boolean;
  colorByProject: boolean;
}

export const DEFAULT_OPTIONS: GraphOptions = {
  showParent: true,
  showOrphans: true,
  localOnly: false,
  scope: "all",
  withNeighbors: true,
  colorByProject: true,
};

export const PROJECT_COLOURS = [
  "#4c8bf5",
  "#e8833a",
  "#3fae6a",
  "#a565d8",
  "#d9534f",
  "#1fa3a3",
  "#c9a227",
  "#d6659e",
];

export const LONE_REGION = "独立笔记";

/** Back-slashes as slashes, no trailing slash, a drive letter lower-cased. */
export function graph_path(path: string): string {
  let text = path.replace(/\\/g, "/");
  while (text.length > 1 && text.endsWith("/")) text = text.slice(0, -1);
  return /^[A-Za-z]:\//.test(text) ? text.toLowerCase() : text;
}

export const file_node_id = (path: string) => `file:${graph_path(path)}`;

export function build_items(
  pages: readonly Page[],
  folders: readonly { path: string; name: string }[],
  graph: FolderGraph,
): GraphItem[] {
  const items: GraphItem[] = pages.map((page) => ({
    id: page.id,
    title: page.title === "" ? "无标题" : page.title,
    parentId: page.parentId,
    sortOrder: page.sortOrder,
    pageType: page.pageType === "database" ? "database" : "doc",
  }));
  if (graph.files.length === 0) return items;
  const seen = new Set<string>();
  const roots = folders.map((folder, index) => {
    const id = `dir:${graph_path(folder.path)}`;
    seen.add(id);
    items.push({
      id,
      title: folder.name,
      parentId: null,
      sortOrder: 1_000_000 + index,
      pageType: "folder",
      path: folder.path,
    });
    return id;
  });
  for (const file of graph.files) {
    const root = roots[file.root];
    if (root === undefined) continue;
    const parts = file.rel.split("/").filter((part) => part !== "");
    let parent = root;
    for (const part of parts.slice(0, -1)) {
      const id = `${parent}/${part}`;
      if (!seen.has(id)) {
        seen.add(id);
        items.push({
          id,
          title: part,
          parentId: parent,
          sortOrder: 0,
          pageType: "folder",
          path: id.slice(4),
        });
      }
      parent = id;
    }
    const id = file_node_id(file.path);
    if (seen.has(id)) continue;
    seen.add(id);
    items.push({
      id,
      title: file.name,
      parentId: parent,
      sortOrder: 0,
      pageType: "file",
      path: file.path,
    });
  }
  return items;
}

export interface Project {
  id: string;
  title: string;
  size: number;
  isFolder: boolean;
  colour: string | null;
}

export interface Projects {
  list: Project[];
  /** Item id → its project's id. */
  of: Map<string, string>;
}

export function find_projects(items: readonly GraphItem[]): Projects {
  const byId = new Map(items.map((item) => [item.id, item]));
  const of = new Map<string, string>();
  const top = (item: GraphItem): string => {
    const known = of.get(item.id);
    if (known !== undefined) return known;
    const path: GraphItem[] = [];
    const visited = new Set<string>();
    let current = item;
    for (;;) {
      path.push(current);
      visited.add(current.id);
      const parent = current.parentId === null ? undefined : byId.get(current.parentId);
      if (parent === undefined || visited.has(parent.id)) break;
      const cached = of.get(parent.id);
      if (cached !== undefined) {
        for (const step of path) of.set(step.id, cached);
        return cached;
      }
      current = parent;
    }
    for (const step of path) of.set(step.id, current.id);
    return current.id;
  };
  const sizes = new Map<string, number>();
  for (const item of items) {
    const project = top(item);
    const counts = byId.get(project)?.pageType === "folder" ? item.pageType === "file" : true;
    if (counts) sizes.set(project, (sizes.get(project) ?? 0) + 1);
  }
  const roots = items
    .filter((item) => of.get(item.id) === item.id)
    .sort((a, b) => a.sortOrder - b.sortOrder);
  let colourIndex = 0;
  const list = roots.map((item): Project => {
    const size = sizes.get(item.id) ?? 0;
    const isFolder = item.pageType === "folder";
    const coloured = isFolder ? size >= 1 : size > 1;
    const colour = coloured
      ? (PROJECT_COLOURS[colourIndex++ % PROJECT_COLOURS.length] as string)
      : null;
    return { id: item.id, title: item.title, size, isFolder, colour };
  });
  return { list, of };
}

export interface GraphNode extends GraphItem {
  /** A scoped neighbour: drawn pale. */
  outside: boolean;
  degree: number;
  projectId: string;
}

export interface GraphEdge {
  source: number;
  target: number;
  kind: "link" | "parent";
}

export interface GraphData {
  nodes: GraphNode[];
  edges: GraphEdge[];
  /** The scope that was applied ("all" when the asked one no longer exists). */
  scope: string;
  /** The current node is among the items (and in scope): the local view can be used. */
  hasCurrent: boolean;
}

interface EdgeRef {
  source: string;
  target: string;
  kind: "link" | "parent";
}

/** A scope naming a project or tag that is gone reads as "all"; tags may still be loading. */
export function effective_scope(
  scope: string,
  projects: Projects,
  tags: readonly PageTag[] | null,
): string {
  if (scope.startsWith("p:")) {
    return projects.list.some((project) => `p:${project.id}` === scope) ? scope : "all";
  }
  if (scope.startsWith("t:")) {
    if (tags === null) return scope;
    return tags.some((entry) => `t:${entry.tag}` === scope) ? scope : "all";
  }
  return "all";
}

type GraphInputs = [
  items: readonly GraphItem[],
  projects: Projects,
  pageLinks: readonly { source: string; target: string }[],
  graph: FolderGraph,
  tags: readonly PageTag[] | null,
  options: GraphOptions,
  currentId: string | null,
];

/** The visible nodes and edges for the scope and options, worked out at once. */
export function build_graph(...inputs: GraphInputs): GraphData {
  const steps = graph_steps(...inputs);
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
  }
}

/** Items and edges handled between two points where `graph_steps` may be paused. */
const PAUSE_EVERY = 2048;

/**
 * `build_graph` in steps: it pauses every few thousand items or edges, so a large workspace's
 * graph can be worked out a few milliseconds at a time.
 */
export function* graph_steps(...inputs: GraphInputs): Generator<void, GraphData, void> {
  const [items, projects, pageLinks, graph, tags, options, currentId] = inputs;
  let work = 0;
  const index = new Set(items.map((item) => item.id));
  const edges: EdgeRef[] = [];
  for (const link of pageLinks) {
    if ((work += 1) % PAUSE_EVERY === 0) yield;
    // Literals rather than spreads: spreading costs several times as much on large workspaces.
    if (index.has(link.source) && index.has(link.target)) {
      edges.push({ source: link.source, target: link.target, kind: "link" });
    }
  }
  for (const [from, to] of graph.links) {
    const a = graph.files[from];
    const b = graph.files[to];
    if (a === undefined || b === undefined) continue;
    const source = file_node_id(a.path);
    const target = file_node_id(b.path);
    if (index.has(source) && index.has(target)) edges.push({ source, target, kind: "link" });
  }
  if (options.showParent) {
    for (const item of items) {
      if ((work += 1) % PAUSE_EVERY === 0) yield;
      if (item.parentId !== null && index.has(item.parentId)) {
        edges.push({ source: item.parentId, target: item.id, kind: "parent" });
      }
    }
  }

  const scope = effective_scope(options.scope, projects, tags);
  let scoped: Set<string> = index;
  const outside = new Set<string>();
  let kept = edges;
  if (scope !== "all") {
    const members = new Set<string>();
    if (scope.startsWith("p:")) {
      const project = scope.slice(2);
      for (const item of items) if (projects.of.get(item.id) === project) members.add(item.id);
    } else {
      const entry = tags?.find((tagged) => `t:${tagged.tag}` === scope);
      for (const id of entry?.pageIds ?? []) if (index.has(id)) members.add(id);
    }
    if (options.withNeighbors) {
      for (const edge of edges) {
        if (edge.kind !== "link") continue;
        if (members.has(edge.source) && !members.has(edge.target)) outside.add(edge.target);
        if (members.has(edge.target) && !members.has(edge.source)) outside.add(edge.source);
      }
    }
    scoped = new Set([...members, ...outside]);
    kept = edges.filter(
      (edge) =>
        scoped.has(edge.source) &&
        scoped.has(edge.target) &&
        !(outside.has(edge.source) && outside.has(edge.target)),
    );
  }

  const hasCurrent = currentId !== null && scoped.has(currentId);
  let visible: Set<string>;
  if (options.localOnly && hasCurrent) {
    visible = new Set([currentId]);
    for (let step = 0; step < 2; step += 1) {
      const reached = new Set(visible);
      for (const edge of kept) {
        if (reached.has(edge.source)) visible.add(edge.target);
        if (reached.has(edge.target)) visible.add(edge.source);
      }
    }
  } else if (options.showOrphans) {
    visible = scoped;
  } else {
    visible = new Set<string>();
    for (const edge of kept) {
      visible.add(edge.source);
      visible.add(edge.target);
    }
    if (hasCurrent) visible.add(currentId);
  }

  const nodes: GraphNode[] = [];
  const position = new Map<string, number>();
  for (const item of items) {
    if ((work += 1) % PAUSE_EVERY === 0) yield;
    if (!visible.has(item.id)) continue;
    if (!options.showParent && item.pageType === "folder") continue;
    position.set(item.id, nodes.length);
    const node: GraphNode = {
      id: item.id,
      title: item.title,
      parentId: item.parentId,
      sortOrder: item.sortOrder,
      pageType: item.pageType,
      outside: outside.has(item.id),
      degree: 0,
      projectId: projects.of.get(item.id) ?? item.id,
    };
    if (item.path !== undefined) node.path = item.path;
    nodes.push(node);
  }
  const shown: GraphEdge[] = [];
  for (const edge of kept) {
    if ((work += 1) % PAUSE_EVERY === 0) yield;
    const source = position.get(edge.source);
    const target = position.get(edge.target);
    if (source === undefined || target === undefined) continue;
    shown.push({ source, target, kind: edge.kind });
    (nodes[source] as GraphNode).degree += 1;
    (nodes[target] as GraphNode).degree += 1;
  }
  return { nodes, edges: shown, scope, hasCurrent };
}

/** "<n> 篇笔记 · <m> 条链接": folders are not notes, parent edges are not links. */
export function count_text(data: GraphData): string {
  const notes = data.nodes.filter((node) => node.pageType !== "folder").length;
  const links = data.edges.filter((edge) => edge.kind === "link").length;
  return `${notes} 篇笔记 · ${links} 条链接`;
}

export interface Region {
  /** The project id, or the lone region's name. */
  key: string;
  label: string;
  colour: string | null;
  size: number;
}

/**
 * Regions group the nodes by coloured project (the rest share "独立笔记"); they exist only for
 * the whole graph with project colouring, and only when there are two or more. Largest first.
 */
export function assign_regions(
  data: GraphData,
  projects: Projects,
  options: GraphOptions,
): { regions: Region[]; of: Int32Array } | null {
  const coloured = new Map(
    projects.list.filter((project) => project.colour !== null).map((p) => [p.id, p]),
  );
  if (data.scope !== "all" || !options.colorByProject || coloured.size === 0) return null;
  const sizes = new Map<string, number>();
  const keys = data.nodes.map((node) =>
    coloured.has(node.projectId) ? node.projectId : LONE_REGION,
  );
  for (const key of keys) sizes.set(key, (sizes.get(key) ?? 0) + 1);
  if (sizes.size < 2) return null;
  const regions = [...sizes.entries()]
    .map(([key, size]): Region => {
      const project = coloured.get(key);
      return {
        key,
        label:
          project === undefined ? LONE_REGION : `${project.isFolder ? "📁 " : ""}${project.title}`,
        colour: project?.colour ?? null,
        size,
      };
    })
    .sort((a, b) => b.size - a.size);
  const position = new Map(regions.map((region, index) => [region.key, index]));
  return { regions, of: Int32Array.from(keys, (key) => position.get(key) ?? -1) };
}
