// The force layout of the link graph: seeded start positions, region centres on a spiral, the
// simulation step over typed arrays (repulsion in ./repulsion, near linear) and fitting the
// drawing into the canvas.
import type { GraphEdge } from "./graph-model";
import {
  add_forces,
  BandSorter,
  fnv1a,
  ForceSum,
  repel_bands,
  REPULSION,
  type BandedNodes,
} from "./repulsion";

export { fnv1a };

export const FORCES = {
  collide: REPULSION.collide,
  linkDistance: 90,
  parentDistance: 72,
  regionDistance: 270,
  repulsion: 2200,
  cutoff: REPULSION.cutoff,
  spring: 0.08,
  gravity: 0.015,
  velocityDecay: 0.42,
  clusterPull: 0.05,
  alphaDecay: 0.0228,
  alphaMin: 0.004,
  maxSpeed: 60,
} as const;

const GOLDEN_ANGLE = Math.PI * (3 - Math.sqrt(5));
/** A number in [0, 1) from a node id. */
export const id_noise = (id: string, salt: 1 | 2) => (fnv1a(id, salt) % 100_000) / 100_000;

/** Node i of a sunflower around (cx, cy): `spread` and `jitter` set its distance. */
export function seed_position(
  id: string,
  i: number,
  spread: number,
  jitter: number,
  cx = 0,
  cy = 0,
): [number, number] {
  const distance = spread * Math.sqrt(i + 0.5) + jitter * id_noise(id, 1);
  const angle = i * GOLDEN_ANGLE + 0.5 * id_noise(id, 2);
  return [cx + distance * Math.cos(angle), cy + distance * Math.sin(angle)];
}

export const region_radius = (size: number) => 36 * Math.sqrt(Math.max(1, size)) + 30;

/** Centres for regions given largest first: each at the first spiral point clear of the others. */
export function place_regions(sizes: readonly number[]): [number, number][] {
  const centres: [number, number][] = [];
  const radii = sizes.map(region_radius);
  // Small regions sit in a grid whose cells are wider than any gap two of them need, so only
  // neighbouring cells are searched; the few large ones are checked one by one.
  const small = radii[Math.floor(radii.length / 2)] ?? 0;
  const limit = 1.5 * small;
  const cell = 3 * small + 70;
  const grid = new Map<string, number[]>();
  const wide: number[] = [];
  const key = (gx: number, gy: number) => `${gx},${gy}`;
  const too_close = (point: [number, number], radius: number, placed: number) => {
    const [x, y] = centres[placed] as [number, number];
    return Math.hypot(point[0] - x, point[1] - y) < radius + (radii[placed] as number) + 70;
  };
  const clear = (point: [number, number], radius: number) => {
    if (radius > limit) return centres.every((_, placed) => !too_close(point, radius, placed));
    if (wide.some((placed) => too_close(point, radius, placed))) return false;
    const gx = Math.floor(point[0] / cell);
    const gy = Math.floor(point[1] / cell);
    for (let ox = -1; ox <= 1; ox += 1) {
      for (let oy = -1; oy <= 1; oy += 1) {
        for (const placed of grid.get(key(gx + ox, gy + oy)) ?? []) {
          if (too_close(point, radius, placed)) return false;
        }
      }
    }
    return true;
  };
  // Points refused for a region stay refused for the next one of the same size, since centres
  // are only ever added: its search starts where the previous one stopped.
  let previousRadius = -1;
  let from = 1;
  radii.forEach((radius, index) => {
    let chosen: [number, number] = [0, 0];
    if (index > 0) {
      let k = radius === previousRadius ? from : 1;
      for (; k < 20_000; k += 1) {
        const distance = 14 * Math.sqrt(k);
        const point: [number, number] = [
          distance * Math.cos(k * GOLDEN_ANGLE),
          0.75 * distance * Math.sin(k * GOLDEN_ANGLE),
        ];
        if (clear(point, radius)) {
          chosen = point;
          break;
        }
      }
      from = k;
      previousRadius = radius;
    }
    centres.push(chosen);
    if (radius > limit) wide.push(index);
    else {
      const at = key(Math.floor(chosen[0] / cell), Math.floor(chosen[1] / cell));
      const list = grid.get(at);
      if (list === undefined) grid.set(at, [index]);
      else list.push(index);
    }
  });
  return centres;
}

export interface LayoutNode {
  id: string;
  /** Index into the region centres, or -1 for none. */
  region: number;
}

/** What a step's repulsion needs: the nodes in band order and the strength. */
export interface RepulsionJob {
  nodes: BandedNodes;
  strength: number;
}

export class Simulation {
  readonly x: Float64Array;
  readonly y: Float64Array;
  private readonly vx: Float64Array;
  private readonly vy: Float64Array;
  private readonly degree: Float64Array;
  private readonly region: Int32Array;
  private readonly sorter: BandSorter;
  /** Where a step's repulsion is collected. */
  readonly forces: ForceSum;
  /** The node ids, which break ties between nodes at one place. */
  readonly ids: readonly string[];
  alpha = 1;
  /** The node held by the pointer, and where. */
  held: { index: number; x: number; y: number } | null = null;

  constructor(
    private readonly nodes: readonly LayoutNode[],
    private readonly edges: readonly GraphEdge[],
    private readonly centres: readonly [number, number][],
  ) {
    const n = nodes.length;
    this.x = new Float64Array(n);
    this.y = new Float64Array(n);
    this.vx = new Float64Array(n);
    this.vy = new Float64Array(n);
    this.degree = new Float64Array(n);
    this.region = new Int32Array(n);
    this.sorter = new BandSorter(n);
    this.forces = new ForceSum(n);
    this.ids = nodes.map((node) => node.id);
    for (const edge of edges) {
      this.degree[edge.source] = (this.degree[edge.source] as number) + 1;
      this.degree[edge.target] = (this.degree[edge.target] as number) + 1;
    }
    const counts = new Map<number, number>();
    nodes.forEach((node, i) => {
      this.region[i] = node.region;
      let point: [number, number];
      if (n === 1) point = [0, 0];
      else if (node.region < 0 || centres.length === 0) point = seed_position(node.id, i, 28, 10);
      else {
        const j = counts.get(node.region) ?? 0;
        counts.set(node.region, j + 1);
        const [cx, cy] = centres[node.region] as [number, number];
        point = seed_position(node.id, j, 26, 8, cx, cy);
      }
      this.x[i] = point[0];
      this.y[i] = point[1];
    });
  }

  get running(): boolean {
    return this.alpha >= FORCES.alphaMin;
  }

  reheat(alpha: number): void {
    this.alpha = Math.max(this.alpha, alpha);
  }

  step(): void {
    const job = this.repulsion();
    repel_bands(job.nodes, this.ids, job.strength, 0, job.nodes.bands, this.forces.whole);
    this.finish(job, this.forces.total());
  }

  /** The first half of a step: the repulsion to compute, here or on other threads, into
   * `forces`. */
  repulsion(): RepulsionJob {
    this.forces.reset();
    return { nodes: this.sorter.sort(this.x, this.y), strength: FORCES.repulsion * this.alpha };
  }

  /** The rest of a step, given the repulsion on every node in band order. */
  finish(job: RepulsionJob, forces: Float64Array): void {
    const { x, y, vx, vy } = this;
    const n = this.nodes.length;
    const alpha = this.alpha;
    add_forces(job.nodes.order, forces, vx, vy);
    // (b) Springs along the edges.
    for (const edge of this.edges) {
      const s = edge.source;
      const t = edge.target;
      const dx = (x[t] as number) - (x[s] as number);
      const dy = (y[t] as number) - (y[s] as number);
      const d = Math.sqrt(dx * dx + dy * dy) || 1;
      const across = this.region[s] !== this.region[t];
      const rest = across
        ? FORCES.regionDistance
        : edge.kind === "parent"
          ? FORCES.parentDistance
          : FORCES.linkDistance;
      let pull = ((d - rest) / d) * FORCES.spring * alpha;
      if (across) pull *= 0.04;
      const ds = Math.max(1, this.degree[s] as number);
      const dt = Math.max(1, this.degree[t] as number);
      const shareS = dt / (ds + dt);
      vx[s] = (vx[s] as number) + dx * pull * shareS;
      vy[s] = (vy[s] as number) + dy * pull * shareS;
      vx[t] = (vx[t] as number) - dx * pull * (1 - shareS);
      vy[t] = (vy[t] as number) - dy * pull * (1 - shareS);
    }
    // (c) Pull toward the region centre or the origin, decay, speed cap, move.
    const keep = 1 - FORCES.velocityDecay;
    for (let i = 0; i < n; i += 1) {
      const region = this.region[i] as number;
      const centre = region >= 0 ? this.centres[region] : undefined;
      const k = (centre === undefined ? FORCES.gravity : FORCES.clusterPull) * alpha;
      vx[i] = ((vx[i] as number) + ((centre?.[0] ?? 0) - (x[i] as number)) * k) * keep;
      vy[i] = ((vy[i] as number) + ((centre?.[1] ?? 0) - (y[i] as number)) * k) * keep;
      const speed = Math.sqrt((vx[i] as number) ** 2 + (vy[i] as number) ** 2);
      if (speed > FORCES.maxSpeed) {
        vx[i] = ((vx[i] as number) / speed) * FORCES.maxSpeed;
        vy[i] = ((vy[i] as number) / speed) * FORCES.maxSpeed;
      }
      if (this.held?.index === i) {
        x[i] = this.held.x;
        y[i] = this.held.y;
        vx[i] = 0;
        vy[i] = 0;
        continue;
      }
      x[i] = (x[i] as number) + (vx[i] as number);
      y[i] = (y[i] as number) + (vy[i] as number);
    }
    this.alpha *= 1 - FORCES.alphaDecay;
  }
}

/** Steps from alpha 1 until the simulation stops. */
export function steps_until_rest(): number {
  let alpha = 1;
  let steps = 0;
  while (alpha >= FORCES.alphaMin) {
    alpha *= 1 - FORCES.alphaDecay;
    steps += 1;
  }
  return steps;
}

export interface View {
  scale: number;
  tx: number;
  ty: number;
}

/** Scale and offset that centre the nodes' bounding box in the canvas. */
export function fit_view(
  x: ArrayLike<number>,
  y: ArrayLike<number>,
  width: number,
  height: number,
  withRegions: boolean,
): View {
  const w = width > 0 ? width : 800;
  const h = height > 0 ? height : 600;
  if (x.length === 0) return { scale: 1, tx: w / 2, ty: h / 2 };
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i < x.length; i += 1) {
    minX = Math.min(minX, x[i] as number);
    maxX = Math.max(maxX, x[i] as number);
    minY = Math.min(minY, y[i] as number);
    maxY = Math.max(maxY, y[i] as number);
  }
  const margin = withRegions ? 90 : 60;
  const boxW = Math.max(1, maxX - minX);
  const boxH = Math.max(1, maxY - minY);
  const scale = Math.min(
    1.4,
    Math.max(0.15, Math.min((w - 2 * margin) / boxW, (h - 2 * margin) / boxH)),
  );
  return {
    scale,
    tx: w / 2 - ((minX + maxX) / 2) * scale,
    ty: h / 2 - ((minY + maxY) / 2) * scale,
  };
}
