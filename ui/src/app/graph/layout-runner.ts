// Where the graph's simulation runs: in a worker for large graphs (with helper workers sharing
// the repulsion on very large ones), in the page (a few milliseconds of steps per frame) for
// small ones or where workers are not available.
import { Simulation, type LayoutNode } from "./graph-layout";
import type { GraphEdge } from "./graph-model";

const WORKER_FROM_NODES = 300;
/** Below this many nodes a step is too short to be worth splitting between threads. */
const HELPERS_FROM_NODES = 2000;
/** Threads left to the page and the rest of the system. */
const SPARE_THREADS = 3;
const MAX_HELPERS = 5;
/** A frame later than this after the one before tells the layout to use fewer threads. */
const LATE_FRAME_MS = 50;
const FRAME_BUDGET_MS = 6;

export type Held = { index: number; x: number; y: number } | null;

export type RunnerMessage =
  | {
      type: "start";
      ids: string[];
      regions: Int32Array;
      /** As `pack_edges` gives them. */
      edges: Int32Array;
      centres: [number, number][];
      /** Ports to helper workers: each answers its share of a step's repulsion. */
      helpers: MessagePort[];
    }
  | { type: "hold"; held: Held }
  | { type: "helper-lost"; index: number }
  /** The page's frames come late: one helper fewer. */
  | { type: "ease" };

export interface WorkerTick {
  x: Float64Array;
  y: Float64Array;
  alpha: number;
  running: boolean;
}

export interface LayoutRunner {
  readonly x: Float64Array;
  readonly y: Float64Array;
  readonly alpha: number;
  /** There are positions to show: a worker's first answer has come. */
  readonly ready: boolean;
  /** Steps remain, or a node is held. */
  readonly busy: boolean;
  /** Grows whenever the positions moved. */
  readonly version: number;
  /** Called once per frame. */
  advance(): void;
  hold(held: Held): void;
  dispose(): void;
}

/**
 * Edges as source, target and kind (1 for a parent) side by side: typed arrays move to a worker
 * at no cost, where tens of thousands of objects take tens of milliseconds to clone.
 */
export function pack_edges(edges: readonly GraphEdge[]): Int32Array {
  const packed = new Int32Array(edges.length * 3);
  edges.forEach((edge, k) => {
    packed[3 * k] = edge.source;
    packed[3 * k + 1] = edge.target;
    packed[3 * k + 2] = edge.kind === "parent" ? 1 : 0;
  });
  return packed;
}

export function unpack_edges(packed: Int32Array): GraphEdge[] {
  const edges: GraphEdge[] = [];
  for (let k = 0; k + 2 < packed.length; k += 3) {
    edges.push({
      source: packed[k] as number,
      target: packed[k + 1] as number,
      kind: packed[k + 2] === 1 ? "parent" : "link",
    });
  }
  return edges;
}

class PageRunner implements LayoutRunner {
  private readonly simulation: Simulation;
  readonly ready = true;
  version = 0;
  constructor(
    nodes: LayoutNode[],
    edges: readonly GraphEdge[],
    centres: [number, number][],
    private readonly stepsPerFrame: number,
  ) {
    this.simulation = new Simulation(nodes, edges, centres);
  }
  get x() {
    return this.simulation.x;
  }
  get y() {
    return this.simulation.y;
  }
  get alpha() {
    return this.simulation.alpha;
  }
  get busy() {
    return this.simulation.running || this.simulation.held !== null;
  }
  advance(): void {
    const started = performance.now();
    for (let step = 0; step < this.stepsPerFrame && this.simulation.running; step += 1) {
      this.simulation.step();
      this.version += 1;
      if (performance.now() - started > FRAME_BUDGET_MS) break;
    }
  }
  hold(held: Held): void {
    this.simulation.held = held;
    if (held !== null) this.simulation.reheat(0.25);
    this.version += 1;
  }
  dispose(): void {}
}

/** Helper workers for a graph of `n` nodes, each joined to the layout worker by a port. */
function start_helpers(n: number): { workers: Worker[]; ports: MessagePort[] } {
  const threads = typeof navigator === "undefined" ? 1 : (navigator.hardwareConcurrency ?? 1);
  const count = n < HELPERS_FROM_NODES ? 0 : Math.min(MAX_HELPERS, threads - SPARE_THREADS);
  const workers: Worker[] = [];
  const ports: MessagePort[] = [];
  try {
    for (let h = 0; h < count; h += 1) {
      const worker = new Worker(new URL("./repel-worker.ts", import.meta.url), { type: "module" });
      const channel = new MessageChannel();
      worker.postMessage(channel.port2, [channel.port2]);
      workers.push(worker);
      ports.push(channel.port1);
    }
  } catch {
    // The helpers started so far share the work; the layout worker does the rest.
  }
  return { workers, ports };
}

class WorkerRunner implements LayoutRunner {
  x: Float64Array;
  y: Float64Array;
  alpha = 1;
  ready = false;
  version = 0;
  private running = true;
  private lastFrame = 0;
  private held: Held = null;
  private readonly helpers: Worker[];
  constructor(
    private readonly worker: Worker,
    nodes: LayoutNode[],
    edges: readonly GraphEdge[],
    centres: [number, number][],
  ) {
    // The worker seeds the positions and answers with them first: seeding ten thousand nodes
    // here would be a long task of code not compiled yet.
    this.x = new Float64Array(nodes.length);
    this.y = new Float64Array(nodes.length);
    worker.onmessage = (event: MessageEvent<WorkerTick>) => {
      this.ready = true;
      this.x = event.data.x;
      this.y = event.data.y;
      this.alpha = event.data.alpha;
      this.running = event.data.running;
      this.version += 1;
    };
    const { workers, ports } = start_helpers(nodes.length);
    this.helpers = workers;
    workers.forEach((helper, index) => {
      helper.onerror = () => {
        const lost: RunnerMessage = { type: "helper-lost", index };
        worker.postMessage(lost);
      };
    });
    const message: RunnerMessage = {
      type: "start",
      ids: nodes.map((node) => node.id),
      regions: Int32Array.from(nodes, (node) => node.region),
      edges: pack_edges(edges),
      centres,
      helpers: ports,
    };
    worker.postMessage(message, [message.regions.buffer, message.edges.buffer, ...ports]);
  }
  get busy() {
    return this.running || this.held !== null;
  }
  advance(): void {
    const now = performance.now();
    if (this.running && this.helpers.length > 0 && now - this.lastFrame > LATE_FRAME_MS) {
      // The first frame only starts the clock.
      if (this.lastFrame > 0) this.worker.postMessage({ type: "ease" } satisfies RunnerMessage);
    }
    this.lastFrame = now;
  }
  hold(held: Held): void {
    this.held = held;
    if (held !== null) this.running = true;
    const message: RunnerMessage = { type: "hold", held };
    this.worker.postMessage(message);
  }
  dispose(): void {
    this.worker.terminate();
    for (const helper of this.helpers) helper.terminate();
  }
}

export function create_runner(
  nodes: LayoutNode[],
  edges: readonly GraphEdge[],
  centres: [number, number][],
): LayoutRunner {
  if (nodes.length >= WORKER_FROM_NODES && typeof Worker !== "undefined") {
    try {
      const worker = new Worker(new URL("./layout-worker.ts", import.meta.url), {
        type: "module",
      });
      return new WorkerRunner(worker, nodes, edges, centres);
    } catch {
      // No workers here: the page runs the steps itself.
    }
  }
  return new PageRunner(nodes, edges, centres, nodes.length < WORKER_FROM_NODES ? 3 : 1);
}
