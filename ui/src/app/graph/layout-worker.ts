// Runs the graph's simulation off the page's thread for large graphs and posts the positions
// back a few dozen times a second, so pointer, wheel and Escape never wait for a step. Helpers
// reached through the ports the page hands over share each step's repulsion.
import { Simulation, type LayoutNode } from "./graph-layout";
import type { GraphEdge } from "./graph-model";
import { unpack_edges, type Held, type RunnerMessage, type WorkerTick } from "./layout-runner";
import { RepelPool } from "./repel-pool";

const POST_EVERY_MS = 40;

let simulation: Simulation | null = null;
let pool = new RepelPool([], []);
let looping = false;
/** A hold that arrived during a step: it applies from the next one. */
let pending: { held: Held } | null = null;

function post(): void {
  if (simulation === null) return;
  const tick: WorkerTick = {
    x: simulation.x.slice(),
    y: simulation.y.slice(),
    alpha: simulation.alpha,
    running: simulation.running,
  };
  // The copies move to the page rather than being cloned again.
  (self as unknown as Worker).postMessage(tick, [
    tick.x.buffer as ArrayBuffer,
    tick.y.buffer as ArrayBuffer,
  ]);
}

async function step(sim: Simulation): Promise<void> {
  if (pending !== null) {
    sim.held = pending.held;
    if (pending.held !== null) sim.reheat(0.25);
    pending = null;
    // A node let go after the layout settled leaves everything where it is.
    if (!sim.running) return;
  }
  if (!pool.working) {
    sim.step();
    return;
  }
  const job = sim.repulsion();
  await pool.repel(job.nodes, sim.ids, job.strength, sim.forces);
  sim.finish(job, sim.forces.total());
}

async function loop(): Promise<void> {
  const sim = simulation;
  if (sim === null) return;
  for (;;) {
    const started = performance.now();
    while (sim.running && performance.now() - started < POST_EVERY_MS) await step(sim);
    if (pending !== null) await step(sim);
    post();
    // A held node keeps the loop alive, so it follows the pointer after the layout has settled.
    if (!sim.running && sim.held === null && pending === null) break;
    // Lets the page's hold messages in between batches.
    await new Promise((done) => setTimeout(done, 0));
  }
  looping = false;
}

function ensure_loop(): void {
  if (looping) return;
  looping = true;
  void loop();
}

onmessage = (event: MessageEvent<RunnerMessage>) => {
  const message = event.data;
  if (message.type === "start") {
    const nodes: LayoutNode[] = message.ids.map((id, index) => ({
      id,
      region: message.regions[index] ?? -1,
    }));
    const edges: GraphEdge[] = unpack_edges(message.edges);
    simulation = new Simulation(nodes, edges, message.centres);
    pool = new RepelPool(message.helpers, message.ids);
    post();
    ensure_loop();
  } else if (message.type === "ease") {
    pool.ease();
  } else if (message.type === "helper-lost") {
    pool.lose(message.index);
  } else if (simulation !== null) {
    pending = { held: message.held };
    ensure_loop();
  }
};
