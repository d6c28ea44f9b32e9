// Repulsion between graph nodes less than the cut-off apart. Nodes are sorted into horizontal
// bands a sixth of the cut-off high and, within a band, by x: a node's partners in each nearby
// band are then one run, found by pointers that only move forward. Each node sums its own
// partners in a fixed order, so any split of the nodes between threads gives the same bits.
export const REPULSION = { cutoff: 240, collide: 46 } as const;

/** 32-bit FNV-1a over the UTF-16 code units, the offset basis XOR-ed with `salt`. */
export function fnv1a(text: string, salt: number): number {
  let hash = (0x811c9dc5 ^ salt) >>> 0;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

const BANDS_PER_CUTOFF = 6;
const BAND_HEIGHT = REPULSION.cutoff / BANDS_PER_CUTOFF;
/** How far apart in x two nodes k bands apart can be and still be within the cut-off: the
 * nearest their y can come is k − 1 bands. A unit more, so rounding never drops a pair. */
const REACH = Float64Array.from({ length: BANDS_PER_CUTOFF + 1 }, (_, k) => {
  const gap = Math.max(0, k - 1) * BAND_HEIGHT;
  return Math.sqrt(REPULSION.cutoff * REPULSION.cutoff - gap * gap) + 1;
});

/** One step's nodes in band order: what every thread computing forces reads. */
export interface BandedNodes {
  /** Positions in band order. */
  px: Float64Array;
  py: Float64Array;
  /** The node index at each place in band order. */
  order: Int32Array;
  /** Where each band starts in band order; `starts[bands]` is the node count. */
  starts: Int32Array;
  bands: number;
}

/** Sorts nodes into bands, starting from the previous step's order, where they nearly are. */
export class BandSorter {
  private order: Int32Array;
  private spare: Int32Array;
  private readonly bandOf: Int32Array;
  private readonly px: Float64Array;
  private readonly py: Float64Array;

  constructor(n: number) {
    this.order = Int32Array.from({ length: n }, (_, i) => i);
    this.spare = new Int32Array(n);
    this.bandOf = new Int32Array(n);
    this.px = new Float64Array(n);
    this.py = new Float64Array(n);
  }

  sort(x: Float64Array, y: Float64Array): BandedNodes {
    const n = this.order.length;
    let minY = Infinity;
    let maxY = -Infinity;
    for (let i = 0; i < n; i += 1) {
      const v = y[i] as number;
      if (v < minY) minY = v;
      if (v > maxY) maxY = v;
    }
    const bands = n === 0 ? 0 : Math.floor((maxY - minY) / BAND_HEIGHT) + 1;
    const starts = new Int32Array(bands + 1);
    const bandOf = this.bandOf;
    for (let i = 0; i < n; i += 1) {
      const band = Math.floor(((y[i] as number) - minY) / BAND_HEIGHT);
      bandOf[i] = band;
      if (band + 1 < bands) starts[band + 1] = (starts[band + 1] as number) + 1;
    }
    for (let b = 1; b < bands; b += 1)
      starts[b] = (starts[b] as number) + (starts[b - 1] as number);
    starts[bands] = n;
    // A stable counting sort by band keeps each band in last step's x order.
    const next = starts.slice(0, bands);
    const from = this.order;
    const order = this.spare;
    for (let m = 0; m < n; m += 1) {
      const i = from[m] as number;
      const band = bandOf[i] as number;
      order[next[band] as number] = i;
      next[band] = (next[band] as number) + 1;
    }
    const { px, py } = this;
    for (let m = 0; m < n; m += 1) {
      const i = order[m] as number;
      px[m] = x[i] as number;
      py[m] = y[i] as number;
    }
    for (let b = 0; b < bands; b += 1)
      insertion_sort(px, py, order, starts[b] as number, starts[b + 1] as number);
    this.spare = from;
    this.order = order;
    return { px, py, order, starts, bands };
  }
}

/** Sorts [first, end) by x, moving y and the node index along. */
function insertion_sort(
  px: Float64Array,
  py: Float64Array,
  order: Int32Array,
  first: number,
  end: number,
): void {
  for (let m = first + 1; m < end; m += 1) {
    const xm = px[m] as number;
    if ((px[m - 1] as number) <= xm) continue;
    const ym = py[m] as number;
    const im = order[m] as number;
    let k = m - 1;
    while (k >= first && (px[k] as number) > xm) {
      px[k + 1] = px[k] as number;
      py[k + 1] = py[k] as number;
      order[k + 1] = order[k] as number;
      k -= 1;
    }
    px[k + 1] = xm;
    py[k + 1] = ym;
    order[k + 1] = im;
  }
}

/** The direction from node i to node j when they are closer than 1: from their ids. */
function separation(ids: readonly string[], i: number, j: number, towards: Float64Array): void {
  const low = i < j ? i : j;
  const high = i < j ? j : i;
  const angle =
    ((fnv1a((ids[low] as string) + (ids[high] as string), 1) % 3600) / 3600) * 2 * Math.PI;
  const sign = i < j ? 1 : -1;
  towards[0] = sign * Math.cos(angle);
  towards[1] = sign * Math.sin(angle);
}

/** The first place in [first, end) whose x is above `value`. */
function first_above(px: Float64Array, first: number, end: number, value: number): number {
  let low = first;
  let high = end;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if ((px[middle] as number) <= value) low = middle + 1;
    else high = middle;
  }
  return low;
}

const RUNS = 2 * BANDS_PER_CUTOFF + 2;

/** For nodes taken in band order from any place, the runs of places holding their partners. */
class PartnerRuns {
  readonly from = new Int32Array(RUNS);
  readonly to = new Int32Array(RUNS);
  private readonly low = new Int32Array(RUNS);
  private readonly high = new Int32Array(RUNS);
  private band = 0;
  private last = -2;

  constructor(private readonly nodes: BandedNodes) {}

  /** Fills the runs for the node at place `a`; returns how many. */
  find(a: number): number {
    const { px, starts, bands } = this.nodes;
    const { low, high, from, to } = this;
    const xa = px[a] as number;
    // Entering a band, or starting anew: each partner band's run starts by a search.
    const entering = a !== this.last + 1 || a === (starts[this.band + 1] as number);
    this.last = a;
    if (a < (starts[this.band] as number)) this.band = 0;
    while ((starts[this.band + 1] as number) <= a) this.band += 1;
    const band = this.band;
    const firstBand = Math.max(0, band - BANDS_PER_CUTOFF);
    const lastBand = Math.min(bands - 1, band + BANDS_PER_CUTOFF);
    let runs = 0;
    for (let b = firstBand; b <= lastBand; b += 1) {
      const k = b - firstBand;
      const reach = REACH[b < band ? band - b : b - band] as number;
      const bStart = starts[b] as number;
      const bEnd = starts[b + 1] as number;
      let lo = entering ? first_above(px, bStart, bEnd, xa - reach) : (low[k] as number);
      while (lo < bEnd && (px[lo] as number) <= xa - reach) lo += 1;
      let hi = entering || (high[k] as number) < lo ? lo : (high[k] as number);
      while (hi < bEnd && (px[hi] as number) < xa + reach) hi += 1;
      low[k] = lo;
      high[k] = hi;
      if (b === band) {
        from[runs] = lo;
        to[runs] = a;
        runs += 1;
        from[runs] = a + 1;
        to[runs] = hi;
      } else {
        from[runs] = lo;
        to[runs] = hi;
      }
      runs += 1;
    }
    return runs;
  }
}

/**
 * The repulsion on the nodes at places [from, to) of band order, written to `fx`/`fy` at
 * place − from. `strength` is the repulsion times alpha.
 */
export function repel_range(
  nodes: BandedNodes,
  ids: readonly string[],
  strength: number,
  from: number,
  to: number,
  fx: Float64Array,
  fy: Float64Array,
): void {
  const { px, py, order } = nodes;
  const cutoff2 = REPULSION.cutoff * REPULSION.cutoff;
  const collide = REPULSION.collide;
  const partners = new PartnerRuns(nodes);
  const runFrom = partners.from;
  const runTo = partners.to;
  const towards = new Float64Array(2);
  for (let a = from; a < to; a += 1) {
    const xa = px[a] as number;
    const ya = py[a] as number;
    const runs = partners.find(a);
    let ax = 0;
    let ay = 0;
    for (let r = 0; r < runs; r += 1) {
      const end = runTo[r] as number;
      for (let b = runFrom[r] as number; b < end; b += 1) {
        let dx = (px[b] as number) - xa;
        let dy = (py[b] as number) - ya;
        let d2 = dx * dx + dy * dy;
        if (d2 >= cutoff2) continue;
        if (d2 < 1) {
          separation(ids, order[a] as number, order[b] as number, towards);
          dx = towards[0] as number;
          dy = towards[1] as number;
          d2 = 1;
        }
        const d = Math.sqrt(d2);
        let push = strength / (d2 * d);
        if (d < collide) push += ((collide - d) / d) * 0.5;
        ax -= dx * push;
        ay -= dy * push;
      }
    }
    fx[a - from] = ax;
    fy[a - from] = ay;
  }
}

/** Places that cut band order into `parts` ranges holding about equal numbers of candidate
 * pairs: `parts + 1` bounds from 0 to the node count. */
export function balanced_bounds(nodes: BandedNodes, parts: number): number[] {
  const n = nodes.order.length;
  const partners = new PartnerRuns(nodes);
  // Each node also costs its own bookkeeping, about as much as a few pairs.
  const work = new Float64Array(n + 1);
  for (let a = 0; a < n; a += 1) {
    const runs = partners.find(a);
    let count = 8;
    for (let r = 0; r < runs; r += 1)
      count += (partners.to[r] as number) - (partners.from[r] as number);
    work[a + 1] = (work[a] as number) + count;
  }
  const bounds = [0];
  let a = 0;
  for (let part = 1; part < parts; part += 1) {
    const share = ((work[n] as number) * part) / parts;
    while (a < n && (work[a + 1] as number) <= share) a += 1;
    bounds.push(a);
  }
  bounds.push(n);
  return bounds;
}

/** Adds forces computed in band order to the velocities of the nodes they belong to. */
export function add_forces(
  order: Int32Array,
  fx: Float64Array,
  fy: Float64Array,
  vx: Float64Array,
  vy: Float64Array,
): void {
  for (let m = 0; m < order.length; m += 1) {
    const i = order[m] as number;
    vx[i] = (vx[i] as number) + (fx[m] as number);
    vy[i] = (vy[i] as number) + (fy[m] as number);
  }
}
