import { describe, expect, it } from "vitest";
import type { GraphData, GraphEdge } from "./graph-model";
import type { Region } from "./graph-model";
import { group_looks, type Palette } from "./graph-looks";
import { fitting_labels, label_width, LABEL_LENGTH } from "./graph-labels";
import { cut, picture_steps, type Scene } from "./graph-paint";
import { hover_set, incident_edges } from "./graph-picture";

/**
 * A 2d context that records the calls that put things on the canvas, and the width in device
 * pixels of each stroke of lines or of one circle (an edge or a region, not nodes).
 */
function recording_context() {
  const calls: string[] = [];
  const texts: { text: string; x: number; y: number }[] = [];
  const strokes: number[] = [];
  let scale = 1;
  let lineWidth = 1;
  let path = { lines: 0, arcs: 0, moves: 0 };
  const context = new Proxy(
    { measureText: (text: string) => ({ width: text.length * 6 }) },
    {
      get(target, name) {
        if (name in target) return target[name as keyof typeof target];
        return (...args: unknown[]) => {
          if (name === "setLineDash")
            calls.push((args[0] as unknown[]).length > 0 ? "dash" : "solid");
          else if (name === "fillText") {
            calls.push(`text:${String(args[0])}`);
            texts.push({ text: String(args[0]), x: args[1] as number, y: args[2] as number });
          } else if (name === "arc" || name === "lineTo") calls.push(String(name));
          if (name === "beginPath") path = { lines: 0, arcs: 0, moves: 0 };
          else if (name === "lineTo") path.lines += 1;
          else if (name === "arc") path.arcs += 1;
          else if (name === "moveTo") path.moves += 1;
          else if (name === "setTransform") scale = args[0] as number;
          else if (name === "stroke" && (path.lines > 0 || (path.arcs === 1 && path.moves === 0)))
            strokes.push(lineWidth * scale);
        };
      },
      set: (_target, name, value) => {
        if (name === "lineWidth") lineWidth = value as number;
        return true;
      },
    },
  ) as unknown as CanvasRenderingContext2D;
  return { context, calls, texts, strokes };
}

const palette = { muted: "m", accent: "a", text: "t", font: "f" } as Palette;

/** n nodes in a ring, each linked to the next; every third also a parent of the next. */
function ring(n: number): GraphData {
  const nodes = Array.from({ length: n }, (_, i) => ({
    id: `n${i}`,
    title: `T${i}`,
    parentId: null,
    sortOrder: i,
    pageType: i % 7 === 0 ? ("database" as const) : ("doc" as const),
    outside: false,
    degree: 0,
    projectId: `n${i}`,
  }));
  const edges: GraphEdge[] = [];
  for (let i = 0; i < n; i += 1) {
    edges.push({ source: i, target: (i + 1) % n, kind: i % 3 === 0 ? "parent" : "link" });
  }
  // A hub, so some labels show at any zoom.
  for (let i = 2; i < Math.min(n, 6); i += 1) edges.push({ source: 0, target: i, kind: "link" });
  for (const edge of edges) {
    (nodes[edge.source] as { degree: number }).degree += 1;
    (nodes[edge.target] as { degree: number }).degree += 1;
  }
  return { nodes, edges, scope: "all", hasCurrent: false };
}

const region = (key: string): Region => ({ key, label: key, colour: null, size: 1 });

function scene_of(data: GraphData, zoomedIn: boolean): Scene {
  const n = data.nodes.length;
  return {
    data,
    x: Float64Array.from({ length: n }, (_, i) => (i % 100) * 10),
    y: Float64Array.from({ length: n }, (_, i) => Math.floor(i / 100) * 10),
    view: { scale: 1, tx: 0, ty: 0 },
    width: 1000,
    height: 1000,
    looks: group_looks(data, { currentId: null, matches: new Set(), colours: null }, palette),
    zoomedIn,
    sketch: false,
    regions: null,
    palette,
  };
}

describe("graph pictures in steps", () => {
  it.each([
    ["a small graph", 12, false],
    ["a large graph zoomed in", 5000, true],
  ])("%s: every node, edge and label once, in bounded steps", (_name, n, zoomedIn) => {
    const data = ring(n);
    const { context, calls } = recording_context();
    const scene = scene_of(data, zoomedIn);
    const { steps } = picture_steps(context, context, scene, 1);
    const sizes: number[] = [];
    for (const step of steps) {
      const before = calls.length;
      step();
      sizes.push(calls.length - before);
    }
    const count = (what: string) => calls.filter((call) => call === what).length;
    expect(count("arc")).toBe(n);
    expect(count("lineTo")).toBe(data.edges.length);
    const labels = calls.filter((call) => call.startsWith("text:"));
    const candidates = zoomedIn ? data.nodes.map((_, i) => i) : scene.looks.labelled;
    const labelled = fitting_labels(scene, candidates, scene.looks.marked).length;
    expect(labels.length).toBe(labelled);
    expect(new Set(labels).size).toBe(labelled);
    // Parent edges come dashed, before the solid links.
    expect(calls.indexOf("dash")).toBeLessThan(calls.indexOf("solid"));
    expect(Math.max(...sizes)).toBeLessThanOrEqual(3002);
  });
});

describe("graph labels", () => {
  // A thousand pages as densely as a laid-out graph holds them: at its fitted zoom and closer.
  it.each([0.5, 1.2, 2])("overlap none at scale %d", (scale) => {
    const data = ring(1000);
    data.nodes.forEach((one, i) => Object.assign(one, { title: `第 ${i} 篇笔记`, degree: 4 }));
    const { context, texts } = recording_context();
    const scene = {
      ...scene_of(data, scale >= 1.1),
      x: Float64Array.from({ length: 1000 }, (_, i) => (i % 32) * 25),
      y: Float64Array.from({ length: 1000 }, (_, i) => Math.floor(i / 32) * 25),
      view: { scale, tx: 0, ty: 0 },
    };
    for (const step of picture_steps(context, context, scene, 1).steps) step();
    expect(texts.length).toBeGreaterThan(10);
    const boxes = texts.map(({ text, x, y }) => {
      const half = label_width(cut(text, LABEL_LENGTH)) / 2;
      return [x - half, y - 12, x + half, y] as const;
    });
    boxes.forEach(([left, top, right, bottom], i) => {
      for (const [l, t, r, b] of boxes.slice(i + 1))
        expect(left < r && right > l && top < b && bottom > t).toBe(false);
    });
  });
});

describe("graph picture costs", () => {
  it.each([0.15, 0.2407, 1 / 3, 1, 2.7])(
    "draws edges and region outlines as hairlines at scale %d, on any pixel ratio",
    (scale) => {
      for (const ratio of [1, 1.25, 2]) {
        const data = ring(300);
        const { context, strokes } = recording_context();
        const scene = {
          ...scene_of(data, false),
          view: { scale, tx: 0, ty: 0 },
          regions: { regions: [region("a")], of: new Int32Array(300) },
        };
        for (const step of picture_steps(context, context, scene, ratio).steps) step();
        expect(strokes.length).toBeGreaterThan(2);
        for (const width of strokes) expect(width).toBeLessThan(1);
      }
    },
  );

  it("puts labels never drawn two to a step, and labels drawn before forty to a step", () => {
    const data = ring(400);
    // Apart enough for every label to fit.
    const scene = {
      ...scene_of(data, true),
      x: Float64Array.from({ length: 400 }, (_, i) => (i % 20) * 50),
      y: Float64Array.from({ length: 400 }, (_, i) => Math.floor(i / 20) * 50),
    };
    const label_counts = () => {
      const { context, calls } = recording_context();
      const counts: number[] = [];
      for (const step of picture_steps(context, context, scene, 1).steps) {
        const before = calls.length;
        step();
        const texts = calls.slice(before).filter((call) => call.startsWith("text:")).length;
        if (texts > 0) counts.push(texts);
      }
      return counts;
    };
    expect(new Set(label_counts())).toEqual(new Set([2]));
    expect(label_counts()).toEqual(Array.from({ length: 10 }, () => 40));
  });

  it("draws region labels on their own layer, over the graph", () => {
    const data = ring(30);
    const graph = recording_context();
    const labels = recording_context();
    const scene = {
      ...scene_of(data, false),
      regions: {
        regions: [region("a"), region("b")],
        of: Int32Array.from(data.nodes, (_, i) => i % 2),
      },
    };
    const { steps, boxes } = picture_steps(graph.context, labels.context, scene, 1);
    for (const step of steps) step();
    expect(labels.calls).toEqual(["text:a", "text:b"]);
    expect(graph.calls.filter((call) => call.startsWith("text:"))).not.toContain("text:a");
    expect(boxes.map((box) => box.key)).toEqual(["a", "b"]);
  });
});

describe("graph sketches", () => {
  it("draw every node and edge but only the current node's and the matches' labels", () => {
    const data = ring(3000);
    const { context, calls } = recording_context();
    const looks = group_looks(
      data,
      { currentId: "n7", matches: new Set([0, 2999]), colours: null },
      palette,
    );
    const scene = { ...scene_of(data, false), looks, sketch: true };
    for (const step of picture_steps(context, context, scene, 1).steps) step();
    expect(calls.filter((call) => call === "arc")).toHaveLength(3000);
    expect(calls.filter((call) => call === "lineTo")).toHaveLength(data.edges.length);
    expect(calls.filter((call) => call.startsWith("text:")).sort()).toEqual([
      "text:T0",
      "text:T2999",
      "text:T7",
    ]);
  });
});

describe("graph hover", () => {
  it("finds the node's neighbours and edges as a pass over every edge would", () => {
    const data = ring(40);
    data.edges.push(
      { source: 5, target: 5, kind: "link" },
      { source: 5, target: 20, kind: "link" },
    );
    const incident = incident_edges(data);
    for (const index of [0, 5, 20, 39]) {
      const plainEdges = data.edges.flatMap((edge, at) =>
        edge.source === index || edge.target === index ? [at] : [],
      );
      const plainHot = new Set([
        index,
        ...plainEdges.flatMap((at) => {
          const edge = data.edges[at] as GraphEdge;
          return [edge.source, edge.target];
        }),
      ]);
      const found = hover_set(data, incident, index);
      expect([...found.edges].sort((a, b) => a - b)).toEqual(plainEdges);
      expect(new Set(found.hot)).toEqual(plainHot);
    }
  });
});
