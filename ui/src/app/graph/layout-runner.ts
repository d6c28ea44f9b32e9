// Where the graph's simulation runs: in a worker for large graphs, in the page (a few
// milliseconds of steps per frame) for small ones or where workers are not available.
import { Simulation, type LayoutNode } from "./graph-layout";
import type { GraphEdge } from "./graph-model";

const WORKER_FROM_NODES = 300;
const FRAME_BUDGET_MS = 6;

export type Held = { index: number; x: number; y: number } | null;

export type RunnerMessage =
  | {
      type: "start";
      ids: string[];
      regions: number[];
      edges: GraphEdge[];
      centres: [number, number][];
    }
  | { type: "hold"; held: Held };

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
  /** Steps remain, or a node is held. */
  readonly busy: boolean;
  /** Grows whenever the positions moved. */
  readonly version: number;
  /** Called once per frame. */
  advance(): void;
  hold(held: Held): void;
  dispose(): void;
}

class PageRunner implements LayoutRunner {
  private readonly simulation: Simulation;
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

class WorkerRunner implements LayoutRunner {
  x: Float64Array;
  y: Float64Array;
  alpha = 1;
  version = 0;
  private running = true;
  private held: Held = null;
  constructor(
    private readonly worker: Worker,
    nodes: LayoutNode[],
    edges: readonly GraphEdge[],
    centres: [number, number][],
  ) {
    // Until the first answer, the seeded positions of a page-side simulation stand in.
    const seeded = new Simulation(nodes, [], centres);
    this.x = seeded.x;
    this.y = seeded.y;
    worker.onmessage = (event: MessageEvent<WorkerTick>) => {
      this.x = event.data.x;
      this.y = event.data.y;
      this.alpha = event.data.alpha;
      this.running = event.data.running;
      this.version += 1;
    };
    const message: RunnerMessage = {
      type: "start",
      ids: nodes.map((node) => node.id),
      regions: nodes.map((node) => node.region),
      edges: [...edges],
      centres,
    };
    worker.postMessage(message);
  }
  get busy() {
    return this.running || this.held !== null;
  }
  advance(): void {}
  hold(held: Held): void {
    this.held = held;
    if (held !== null) this.running = true;
    const message: RunnerMessage = { type: "hold", held };
    this.worker.postMessage(message);
  }
  dispose(): void {
    this.worker.terminate();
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
