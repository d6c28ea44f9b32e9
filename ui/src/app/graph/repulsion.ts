// Repulsion between graph nodes less than the cut-off apart. Nodes are sorted into horizontal
// bands a sixth of the cut-off high and, within a band, by x: a node's partners later in its
// band and in each of the six bands below are then one run, found by pointers that only move
// forward. Each pair is computed once. A band is always handled whole by one thread, and the
// pushes it gives each lower band are kept apart and added in a fixed order, so any split of
// the bands between threads gives the same bits.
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
  /** Positions in band order, x and y side by side: the pair loop reads one array. */
  xy: Float64Array;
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
  private readonly xy: Float64Array;

  constructor(n: number) {
    this.order = Int32Array.from({ length: n }, (_, i) => i);
    this.spare = new Int32Array(n);
    this.bandOf = new Int32Array(n);
    this.xy = new Float64Array(2 * n);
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
    const xy = this.xy;
    for (let m = 0; m < n; m += 1) {
      const i = order[m] as number;
      xy[2 * m] = x[i] as number;
      xy[2 * m + 1] = y[i] as number;
    }
    for (let b = 0; b < bands; b += 1) {
      insertion_sort(xy, order, starts[b] as number, starts[b + 1] as number);
    }
    this.spare = from;
    this.order = order;
    return { xy, order, starts, bands };
  }
}

/** Sorts places [first, end) by x, moving y and the node index along. */
function insertion_sort(xy: Float64Array, order: Int32Array, first: number, end: number): void {
  for (let m = first + 1; m < end; m += 1) {
    const xm = xy[2 * m] as number;
    if ((xy[2 * m - 2] as number) <= xm) continue;
    const ym = xy[2 * m + 1] as number;
    const im = order[m] as number;
    let k = m - 1;
    while (k >= first && (xy[2 * k] as number) > xm) {
      xy[2 * k + 2] = xy[2 * k] as number;
      xy[2 * k + 3] = xy[2 * k + 1] as number;
      order[k + 1] = order[k] as number;
      k -= 1;
    }
    xy[2 * k + 2] = xm;
    xy[2 * k + 3] = ym;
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

/**
 * Where one thread puts the forces of the bands it handles, x and y side by side. `f` holds its
 * own nodes' forces from place `ownFrom`; `s` holds the pushes on nodes of the k-th band below
 * the one pushing them, at (k − 1)·`spillStride` + place − `spillFrom`. All start at zero.
 */
export interface BandForces {
  ownFrom: number;
  f: Float64Array;
  spillFrom: number;
  spillStride: number;
  s: Float64Array;
}

/** For the nodes of one band taken in order, the runs of later places holding their partners:
 * run 0 in the band itself, run k in the k-th band below. */
class PartnerRuns {
  readonly from = new Int32Array(BANDS_PER_CUTOFF + 1);
  readonly to = new Int32Array(BANDS_PER_CUTOFF + 1);
  /** The last run of the current band. */
  deepest = 0;
  private band = 0;

  constructor(private readonly nodes: BandedNodes) {}

  start(band: number): void {
    const { starts, bands } = this.nodes;
    this.band = band;
    this.deepest = Math.min(BANDS_PER_CUTOFF, bands - 1 - band);
    this.to[0] = starts[band] as number;
    for (let k = 1; k <= this.deepest; k += 1) {
      this.from[k] = starts[band + k] as number;
      this.to[k] = starts[band + k] as number;
    }
  }

  /** Fills the runs of the node at place `a`, the next one of the band. */
  find(a: number): void {
    const { xy, starts } = this.nodes;
    const { from, to } = this;
    const xa = xy[2 * a] as number;
    for (let k = 0; k <= this.deepest; k += 1) {
      const reach = REACH[k] as number;
      const end = starts[this.band + k + 1] as number;
      let lo = k === 0 ? a + 1 : (from[k] as number);
      while (lo < end && (xy[2 * lo] as number) <= xa - reach) lo += 1;
      let hi = Math.max(to[k] as number, lo);
      while (hi < end && (xy[2 * hi] as number) < xa + reach) hi += 1;
      from[k] = lo;
      to[k] = hi;
    }
  }
}

/** The repulsion of the pairs whose upper node lies in bands [firstBand, endBand), added into
 * `out`. `strength` is the repulsion times alpha. */
export function repel_bands(
  nodes: BandedNodes,
  ids: readonly string[],
  strength: number,
  firstBand: number,
  endBand: number,
  out: BandForces,
): void {
  const { xy, order, starts } = nodes;
  const own = out.f;
  const cutoff2 = REPULSION.cutoff * REPULSION.cutoff;
  const collide = REPULSION.collide;
  const partners = new PartnerRuns(nodes);
  const runFrom = partners.from;
  const runTo = partners.to;
  const towards = new Float64Array(2);
  for (let band = firstBand; band < endBand; band += 1) {
    partners.start(band);
    const end = starts[band + 1] as number;
    for (let a = starts[band] as number; a < end; a += 1) {
      const xa = xy[2 * a] as number;
      const ya = xy[2 * a + 1] as number;
      partners.find(a);
      let ax = 0;
      let ay = 0;
      for (let k = 0; k <= partners.deepest; k += 1) {
        // A partner in the band itself is one of this thread's own nodes.
        const to = k === 0 ? own : out.s;
        const base = 2 * (k === 0 ? -out.ownFrom : (k - 1) * out.spillStride - out.spillFrom);
        const last = runTo[k] as number;
        for (let b = runFrom[k] as number; b < last; b += 1) {
          let dx = (xy[2 * b] as number) - xa;
          let dy = (xy[2 * b + 1] as number) - ya;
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
          const pushX = dx * push;
          const pushY = dy * push;
          ax -= pushX;
          ay -= pushY;
          const at = base + 2 * b;
          to[at] = (to[at] as number) + pushX;
          to[at + 1] = (to[at + 1] as number) + pushY;
        }
      }
      const at = 2 * (a - out.ownFrom);
      own[at] = (own[at] as number) + ax;
      own[at + 1] = (own[at + 1] as number) + ay;
    }
  }
}

/** Zeroed room for the forces of bands [firstBand, endBand). */
export function band_forces(nodes: BandedNodes, firstBand: number, endBand: number): BandForces {
  const { starts, bands } = nodes;
  const ownFrom = starts[firstBand] as number;
  const spillFrom = starts[Math.min(bands, firstBand + 1)] as number;
  const spillEnd = starts[Math.min(bands, endBand + BANDS_PER_CUTOFF)] as number;
  const spillStride = spillEnd - spillFrom;
  return {
    ownFrom,
    f: new Float64Array(2 * ((starts[endBand] as number) - ownFrom)),
    spillFrom,
    spillStride,
    s: new Float64Array(2 * BANDS_PER_CUTOFF * spillStride),
  };
}

/** What bands [firstBand, endBand) and their partners below occupy of band order, as nodes of
 * their own with places counted from `offset`: what a helper needs, and no more to copy. */
export function band_slice(
  nodes: BandedNodes,
  firstBand: number,
  endBand: number,
): { nodes: BandedNodes; offset: number; endBand: number } {
  const { xy, order, starts, bands } = nodes;
  const last = Math.min(bands, endBand + BANDS_PER_CUTOFF);
  const offset = starts[firstBand] as number;
  const end = starts[last] as number;
  return {
    nodes: {
      xy: xy.slice(2 * offset, 2 * end),
      order: order.slice(offset, end),
      starts: Int32Array.from(starts.subarray(firstBand, last + 1), (start) => start - offset),
      bands: last - firstBand,
    },
    offset,
    endBand: endBand - firstBand,
  };
}

/** Collects the forces of every band, from one thread or several, and adds them up per node
 * in the same order whoever computed them. */
export class ForceSum {
  readonly whole: BandForces;

  constructor(n: number) {
    this.whole = {
      ownFrom: 0,
      f: new Float64Array(2 * n),
      spillFrom: 0,
      spillStride: n,
      s: new Float64Array(2 * BANDS_PER_CUTOFF * n),
    };
  }

  reset(): void {
    this.whole.f.fill(0);
    this.whole.s.fill(0);
  }

  /** Adds another thread's part. Each place of it was written by that part alone, and every
   * other part holds zero there, so the adding is exact. */
  add(part: BandForces): void {
    const { f, s, spillStride: n } = this.whole;
    const ownAt = 2 * part.ownFrom;
    for (let m = 0; m < part.f.length; m += 1) {
      f[ownAt + m] = (f[ownAt + m] as number) + (part.f[m] as number);
    }
    const width = 2 * part.spillStride;
    for (let k = 0; k < BANDS_PER_CUTOFF; k += 1) {
      const at = 2 * (k * n + part.spillFrom);
      for (let m = 0; m < width; m += 1) {
        s[at + m] = (s[at + m] as number) + (part.s[k * width + m] as number);
      }
    }
  }

  /** Each node's own forces, then the pushes from the bands above it, nearest first; x and y
   * side by side in band order. */
  total(): Float64Array {
    const { f, s } = this.whole;
    const width = f.length;
    for (let k = 0; k < BANDS_PER_CUTOFF; k += 1) {
      for (let m = 0; m < width; m += 1) f[m] = (f[m] as number) + (s[k * width + m] as number);
    }
    return f;
  }
}

const SAMPLE_EVERY = 4;

/** Bands that cut the nodes into `parts` runs of whole bands holding about equal numbers of
 * candidate pairs: `parts + 1` bounds from 0 to the band count. */
export function balanced_bands(nodes: BandedNodes, parts: number): number[] {
  const { starts, bands } = nodes;
  const partners = new PartnerRuns(nodes);
  // Every fourth node stands for its neighbours in the band: the share is an estimate anyway.
  // Each node also costs its own bookkeeping, about as much as a few pairs.
  const work = new Float64Array(bands + 1);
  for (let band = 0; band < bands; band += 1) {
    partners.start(band);
    let count = 0;
    for (let a = starts[band] as number; a < (starts[band + 1] as number); a += SAMPLE_EVERY) {
      partners.find(a);
      count += 4;
      for (let k = 0; k <= partners.deepest; k += 1) {
        count += (partners.to[k] as number) - (partners.from[k] as number);
      }
    }
    work[band + 1] = (work[band] as number) + count;
  }
  const bounds = [0];
  let band = 0;
  for (let part = 1; part < parts; part += 1) {
    const share = ((work[bands] as number) * part) / parts;
    while (band < bands && (work[band + 1] as number) <= share) band += 1;
    bounds.push(band);
  }
  bounds.push(bands);
  return bounds;
}

/** Adds forces computed in band order to the velocities of the nodes they belong to. */
export function add_forces(
  order: Int32Array,
  f: Float64Array,
  vx: Float64Array,
  vy: Float64Array,
): void {
  for (let m = 0; m < order.length; m += 1) {
    const i = order[m] as number;
    vx[i] = (vx[i] as number) + (f[2 * m] as number);
    vy[i] = (vy[i] as number) + (f[2 * m + 1] as number);
  }
}
