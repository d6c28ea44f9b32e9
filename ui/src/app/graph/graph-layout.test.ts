import { describe, expect, it } from "vitest";
import {
  fit_view,
  fnv1a,
  id_noise,
  FORCES,
  place_regions,
  region_radius,
  seed_position,
  Simulation,
  steps_until_rest,
  type LayoutNode,
} from "./graph-layout";
import type { GraphEdge } from "./graph-model";
import { add_forces, band_forces, BandSorter, ForceSum, repel_bands } from "./repulsion";

/** Adds the repulsion of every pair of nodes closer than the cut-off to the velocities. */
function repel(
  nodes: readonly LayoutNode[],
  x: Float64Array,
  y: Float64Array,
  vx: Float64Array,
  vy: Float64Array,
  strength: number,
): void {
  const n = nodes.length;
  const banded = new BandSorter(n).sort(x, y);
  const sum = new ForceSum(n);
  repel_bands(
    banded,
    nodes.map((node) => node.id),
    strength,
    0,
    banded.bands,
    sum.whole,
  );
  add_forces(banded.order, sum.total(), vx, vy);
}

/** A seeded pseudo-random sequence in [0, 1). */
function lcg(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 1_103_515_245 + 12_345) % 2_147_483_648;
    return state / 2_147_483_648;
  };
}

/** Repulsion by the plain loop over every pair, in node order. */
function plain_repulsion(
  ids: readonly string[],
  x: Float64Array,
  y: Float64Array,
  strength: number,
): [Float64Array, Float64Array] {
  const n = ids.length;
  const px = new Float64Array(n);
  const py = new Float64Array(n);
  for (let i = 0; i < n; i += 1) {
    for (let j = i + 1; j < n; j += 1) {
      let dx = (x[j] as number) - (x[i] as number);
      let dy = (y[j] as number) - (y[i] as number);
      let d2 = dx * dx + dy * dy;
      if (d2 >= FORCES.cutoff ** 2) continue;
      if (d2 < 1) {
        const angle = ((fnv1a(`${ids[i]}${ids[j]}`, 1) % 3600) / 3600) * 2 * Math.PI;
        [dx, dy, d2] = [Math.cos(angle), Math.sin(angle), 1];
      }
      const d = Math.sqrt(d2);
      let push = strength / (d2 * d);
      if (d < FORCES.collide) push += ((FORCES.collide - d) / d) * 0.5;
      px[i] = (px[i] as number) - dx * push;
      py[i] = (py[i] as number) - dy * push;
      px[j] = (px[j] as number) + dx * push;
      py[j] = (py[j] as number) + dy * push;
    }
  }
  return [px, py];
}

describe("graph layout", () => {
  it("hashes ids with FNV-1a", () => {
    // The plain 32-bit FNV-1a of "a" is 0xe40c292c; the basis is XOR-ed with the salt.
    expect(fnv1a("a", 0)).toBe(0xe40c292c);
    expect(fnv1a("a", 1)).not.toBe(fnv1a("a", 2));
    expect(id_noise("page-welcome", 1)).toBe((fnv1a("page-welcome", 1) % 100_000) / 100_000);
  });

  it("places nodes on a seeded sunflower", () => {
    const [x, y] = seed_position("a", 0, 28, 10);
    const distance = 28 * Math.sqrt(0.5) + 10 * id_noise("a", 1);
    const angle = 0.5 * id_noise("a", 2);
    expect(x).toBeCloseTo(distance * Math.cos(angle), 9);
    expect(y).toBeCloseTo(distance * Math.sin(angle), 9);
    // The same id always starts in the same place.
    expect(seed_position("a", 3, 28, 10)).toEqual(seed_position("a", 3, 28, 10));
  });

  it("puts a single node at the origin", () => {
    const simulation = new Simulation([{ id: "only", region: -1 }], [], []);
    expect([simulation.x[0], simulation.y[0]]).toEqual([0, 0]);
  });

  it("keeps region centres apart", () => {
    const centres = place_regions([9, 4, 1]);
    expect(centres[0]).toEqual([0, 0]);
    const gap = (a: number, b: number) =>
      Math.hypot(
        (centres[a]?.[0] ?? 0) - (centres[b]?.[0] ?? 0),
        (centres[a]?.[1] ?? 0) - (centres[b]?.[1] ?? 0),
      );
    expect(gap(0, 1)).toBeGreaterThanOrEqual(36 * 3 + 30 + 36 * 2 + 30 + 70);
    expect(gap(0, 2)).toBeGreaterThanOrEqual(36 * 3 + 30 + 66 + 70);
  });

  it("places regions as a plain search over the spiral would", () => {
    const golden = Math.PI * (3 - Math.sqrt(5));
    const sizes = [400, 120, 50, 50, 9, 9, 9, 5, 3, 3, 3, 3, ...Array<number>(40).fill(2)];
    const plain: [number, number][] = [];
    sizes.forEach((size, index) => {
      let chosen: [number, number] = [0, 0];
      for (let k = 1; index > 0 && k < 20_000; k += 1) {
        const d = 14 * Math.sqrt(k);
        const point: [number, number] = [d * Math.cos(k * golden), 0.75 * d * Math.sin(k * golden)];
        const clear = plain.every(
          ([x, y], j) =>
            Math.hypot(point[0] - x, point[1] - y) >=
            region_radius(size) + region_radius(sizes[j] as number) + 70,
        );
        if (clear) {
          chosen = point;
          break;
        }
      }
      plain.push(chosen);
    });
    expect(place_regions(sizes)).toEqual(plain);
  });

  it("repels every pair within the cut-off as the plain pair loop does", () => {
    // Clusters denser than a band, spread over negative coordinates, pairs at the cut-off's edge,
    // a far node and coincident nodes (separated by a direction from their ids).
    const points: [number, number][] = [];
    const random = lcg(7);
    for (let i = 0; i < 400; i += 1) points.push([random() * 900 - 450, random() * 600 - 300]);
    points.push([0, 0], [0.3, 0.2], [0, 0], [239.999, 0], [240, 0], [5000, -5000], [80, 80]);
    // Closer than 1 across a band border, the lower index in the later band.
    points.push([80.3, 40.1], [79.9, 39.9]);
    const nodes = points.map((_, i) => ({ id: `n${i}`, region: -1 }));
    const x = Float64Array.from(points, (point) => point[0]);
    const y = Float64Array.from(points, (point) => point[1]);
    const vx = new Float64Array(points.length).fill(0.5);
    const vy = new Float64Array(points.length).fill(-0.5);
    repel(nodes, x, y, vx, vy, 900);

    const [px, py] = plain_repulsion(
      nodes.map((node) => node.id),
      x,
      y,
      900,
    );
    for (let i = 0; i < points.length; i += 1) {
      expect(vx[i]).toBeCloseTo((px[i] as number) + 0.5, 9);
      expect(vy[i]).toBeCloseTo((py[i] as number) - 0.5, 9);
    }
  });

  it("gives the same bits however the bands are split between threads", () => {
    const random = lcg(11);
    const n = 700;
    const ids = Array.from({ length: n }, (_, i) => `p${i}`);
    const x = Float64Array.from({ length: n }, () => random() * 1200 - 600);
    const y = Float64Array.from({ length: n }, () => random() * 800);
    x[5] = x[6] as number;
    y[5] = y[6] as number;
    const nodes = new BandSorter(n).sort(x, y);
    const whole = new ForceSum(n);
    repel_bands(nodes, ids, 1300, 0, nodes.bands, whole.whole);
    const split = new ForceSum(n);
    // The first part is computed in place, as the layout worker does with its own share.
    const bounds = [0, 1, 2, 9, 10, nodes.bands - 1, nodes.bands];
    repel_bands(nodes, ids, 1300, 0, 1, split.whole);
    for (let part = 1; part + 1 < bounds.length; part += 1) {
      const forces = band_forces(nodes, bounds[part] as number, bounds[part + 1] as number);
      repel_bands(nodes, ids, 1300, bounds[part] as number, bounds[part + 1] as number, forces);
      split.add(forces);
    }
    expect(split.total()).toEqual(whole.total());
  });

  it.each([
    ["two regions joined by links", 60, 2, 0.3],
    ["one dense cluster without regions", 80, 0, 0.05],
    ["a chain", 40, 0, 1],
  ])("steps %s as with the plain pair loop", (_name, n, regionCount, linkShare) => {
    const random = lcg(n);
    const nodes = Array.from({ length: n }, (_, i) => ({
      id: `node-${i}`,
      region: regionCount === 0 ? -1 : i % regionCount,
    }));
    const edges: GraphEdge[] = [];
    for (let i = 1; i < n; i += 1) {
      if (linkShare === 1) edges.push({ source: i - 1, target: i, kind: "link" });
      else if (random() < linkShare) {
        edges.push({
          source: Math.floor(random() * i),
          target: i,
          kind: i % 3 ? "link" : "parent",
        });
      }
    }
    const centres = place_regions(Array<number>(regionCount).fill(n / Math.max(1, regionCount)));
    const fast = new Simulation(nodes, edges, centres);
    const plain = new Simulation(nodes, edges, centres);
    const ids = nodes.map((node) => node.id);
    for (let step = 0; step < 300; step += 1) {
      fast.step();
      // The plain pair loop's forces, handed over in the order the step expects them.
      const job = plain.repulsion();
      const [px, py] = plain_repulsion(ids, plain.x, plain.y, job.strength);
      const forces = new Float64Array(2 * n);
      job.nodes.order.forEach((i, m) => {
        forces[2 * m] = px[i] as number;
        forces[2 * m + 1] = py[i] as number;
      });
      plain.finish(job, forces);
      for (let i = 0; i < n; i += 1) {
        expect(Math.abs((fast.x[i] as number) - (plain.x[i] as number))).toBeLessThan(1e-6);
        expect(Math.abs((fast.y[i] as number) - (plain.y[i] as number))).toBeLessThan(1e-6);
      }
    }
    expect(fast.running).toBe(false);
  });

  it("stops after 240 steps", () => {
    expect(steps_until_rest()).toBe(240);
    const simulation = new Simulation(
      [
        { id: "a", region: -1 },
        { id: "b", region: -1 },
      ],
      [{ source: 0, target: 1, kind: "link" }],
      [],
    );
    let steps = 0;
    while (simulation.running) {
      simulation.step();
      steps += 1;
    }
    expect(steps).toBe(240);
    const distance = Math.hypot(
      (simulation.x[0] ?? 0) - (simulation.x[1] ?? 0),
      (simulation.y[0] ?? 0) - (simulation.y[1] ?? 0),
    );
    expect(distance).toBeGreaterThan(46);
    expect(distance).toBeLessThan(200);
  });

  it.each([
    ["centres the box", [0, 100], [0, 50], 800, 600, false, { scale: 1.4, tx: 330, ty: 265 }],
    ["shrinks to fit", [0, 2000], [0, 10], 800, 600, false, { scale: 0.34, tx: 60, ty: 298.3 }],
    [
      "no smaller than 0.15",
      [0, 100000],
      [0, 1],
      800,
      600,
      true,
      { scale: 0.15, tx: -7100, ty: 299.925 },
    ],
    [
      "a canvas without size counts as 800 × 600",
      [0, 100],
      [0, 50],
      0,
      0,
      false,
      { scale: 1.4, tx: 330, ty: 265 },
    ],
  ])("fit %s", (_name, x, y, width, height, regions, expected) => {
    const view = fit_view(x, y, width, height, regions);
    expect(view.scale).toBeCloseTo(expected.scale, 3);
    expect(view.tx).toBeCloseTo(expected.tx, 1);
    expect(view.ty).toBeCloseTo(expected.ty, 1);
  });
});
