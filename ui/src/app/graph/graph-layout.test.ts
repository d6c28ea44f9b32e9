import { describe, expect, it } from "vitest";
import {
  fit_view,
  fnv1a,
  id_noise,
  FORCES,
  place_regions,
  region_radius,
  repel,
  seed_position,
  Simulation,
  steps_until_rest,
} from "./graph-layout";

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
    // Clusters denser than a cell, spread over negative coordinates, pairs at the cut-off's edge,
    // a far node and coincident nodes (separated by a direction from their ids).
    const points: [number, number][] = [];
    let seed = 7;
    const random = () => {
      seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
      return seed / 2_147_483_648;
    };
    for (let i = 0; i < 400; i += 1) points.push([random() * 900 - 450, random() * 600 - 300]);
    points.push([0, 0], [0.3, 0.2], [0, 0], [239.999, 0], [240, 0], [5000, -5000], [80, 80]);
    // Closer than 1 across a cell border, the lower index in the later cell.
    points.push([80.3, 0.1], [79.9, 0]);
    const nodes = points.map((_, i) => ({ id: `n${i}`, region: -1 }));
    const x = Float64Array.from(points, (point) => point[0]);
    const y = Float64Array.from(points, (point) => point[1]);
    const vx = new Float64Array(points.length).fill(0.5);
    const vy = new Float64Array(points.length).fill(-0.5);
    repel(nodes, x, y, vx, vy, 900);

    const px = new Float64Array(points.length).fill(0.5);
    const py = new Float64Array(points.length).fill(-0.5);
    for (let i = 0; i < points.length; i += 1) {
      for (let j = i + 1; j < points.length; j += 1) {
        let dx = (x[j] as number) - (x[i] as number);
        let dy = (y[j] as number) - (y[i] as number);
        let d2 = dx * dx + dy * dy;
        if (d2 >= FORCES.cutoff ** 2) continue;
        if (d2 < 1) {
          const angle = ((fnv1a(`n${i}n${j}`, 1) % 3600) / 3600) * 2 * Math.PI;
          [dx, dy, d2] = [Math.cos(angle), Math.sin(angle), 1];
        }
        const d = Math.sqrt(d2);
        let push = 900 / (d2 * d);
        if (d < FORCES.collide) push += ((FORCES.collide - d) / d) * 0.5;
        px[i] = (px[i] as number) - dx * push;
        py[i] = (py[i] as number) - dy * push;
        px[j] = (px[j] as number) + dx * push;
        py[j] = (py[j] as number) + dy * push;
      }
    }
    for (let i = 0; i < points.length; i += 1) {
      expect(vx[i]).toBeCloseTo(px[i] as number, 9);
      expect(vy[i]).toBeCloseTo(py[i] as number, 9);
    }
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
