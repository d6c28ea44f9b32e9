import { describe, expect, it } from "vitest";
import type { GraphData } from "./graph-model";
import { batches } from "./graph-paint";
import { node_look, type Palette } from "./graph-looks";
import { HitGrid } from "./hit-grid";

const node = (id: string, degree: number, outside = false) => ({
  id,
  title: id,
  pageType: "page",
  degree,
  outside,
  projectId: "",
});
const data = {
  nodes: [node("a", 0), node("b", 9), node("c", 0, true)],
  edges: [],
  scope: "all",
  hasCurrent: false,
} as unknown as GraphData;
const palette = { accent: "accent", text: "text", background: "bg" } as Palette;

describe("graph hit grid", () => {
  // a at the origin (radius 4), b at 100,0 (radius 10.6), c on top of a.
  const grid = new HitGrid(data, Float64Array.from([0, 100, 2]), Float64Array.from([0, 0, 0]));
  it.each<[number, number, number | null, string]>([
    [0, 0, 2, "the later node wins where two overlap"],
    [-3.5, 0, 0, "inside the first node only"],
    [109, 0, 1, "near the rim of a large node across a cell edge"],
    [50, 0, null, "between nodes"],
    [100, 30, null, "outside every disc"],
  ])("at %d,%d finds %s (%s)", (x, y, found) => {
    expect(grid.at(x, y, 0)).toBe(found);
  });
});

describe("node looks", () => {
  it.each([
    [
      { currentId: "a", matches: new Set<number>() },
      0,
      { fill: "accent", stroke: "text", alpha: 1 },
    ],
    [{ currentId: null, matches: new Set([0]) }, 0, { stroke: "#ffb300", alpha: 1 }],
    [{ currentId: null, matches: new Set([0]) }, 1, { alpha: 0.15 }],
    [{ currentId: null, matches: new Set<number>() }, 2, { fill: "#8a8f98", alpha: 0.45 }],
  ])("%o node %d", (look, index, expected) => {
    expect(node_look(data, index, { ...look, colours: null }, palette)).toMatchObject(expected);
  });
});

describe("picture steps", () => {
  const WEIGHTS = [5, 1, 1, 9, 1];
  it.each<
    [string, number, number, { of: (i: number) => number; budget: number } | undefined, number[][]]
  >([
    [
      "by count",
      7,
      3,
      undefined,
      [
        [0, 3],
        [3, 6],
        [6, 7],
      ],
    ],
    [
      "by cost, one at least",
      5,
      10,
      { of: (i) => WEIGHTS[i] ?? 0, budget: 6 },
      [
        [0, 2],
        [2, 3],
        [3, 4],
        [4, 5],
      ],
    ],
    [
      "by count under the budget",
      5,
      2,
      { of: () => 1, budget: 100 },
      [
        [0, 2],
        [2, 4],
        [4, 5],
      ],
    ],
    ["nothing", 0, 3, undefined, []],
  ])("split %s", (_name, count, size, cost, expected) => {
    const ranges: number[][] = [];
    for (const step of batches(count, size, (from, to) => ranges.push([from, to]), cost)) step();
    expect(ranges).toEqual(expected);
  });
});
