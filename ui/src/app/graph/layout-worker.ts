// Runs the graph's simulation off the page's thread for large graphs and posts the positions
// back a few dozen times a second, so pointer, wheel and Escape never wait for a step. Helpers
// reached through the ports the page hands over share each step's repulsion.
import { Simulation, type LayoutNode, type RepulsionJob } from "./graph-layout";
import type { GraphEdge } from "./graph-model";
import type { Held, RunnerMessage, WorkerTick } from "./layout-runner";
import type { HelperMessage } from "./repel-worker";
import { balanced_bands, band_forces, repel_bands, type BandForces } from "./repulsion";

const POST_EVERY_MS = 40;

/** A helper thread's end of its port. Requests wait in the port until the helper has loaded;
 * one that fails to load or stops is reported lost by the page. */
class Helper {
  lost = false;
  private answer: ((share: BandForces | null) => void) | null = null;

  constructor(
    private readonly port: MessagePort,
    ids: string[],
  ) {
    port.onmessage = (event: MessageEvent<BandForces>) => this.settle(event.data);
    port.postMessage({ type: "ids", ids } satisfies HelperMessage);
  }

  /** Its share of a step, or null when it cannot give one. */
  ask(request: HelperMessage): Promise<BandForces | null> {
    return new Promise((done) => {
      this.answer = done;
      this.port.postMessage(request);
    });
  }

  lose(): void {
    this.lost = true;
    this.settle(null);
  }

  private settle(share: BandForces | null): void {
    const answer = this.answer;
    this.answer = null;
    answer?.(share);
  }
}

let simulation: Simulation | null = null;
let helpers: Helper[] = [];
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

/** The repulsion of one step, split in runs of whole bands between this thread and the helpers
 * by the pairs each looks at. A helper that cannot answer leaves its share to this thread. */
async function repel(sim: Simulation, job: RepulsionJob): Promise<void> {
  const working = helpers.filter((helper) => !helper.lost);
  const { nodes, strength } = job;
  const bounds = balanced_bands(nodes, working.length + 1);
  const answers = working.map((helper, h) =>
    helper.ask({
      type: "bands",
      nodes,
      strength,
      firstBand: bounds[h + 1] ?? 0,
      endBand: bounds[h + 2] ?? 0,
    }),
  );
  repel_bands(nodes, sim.ids, strength, 0, bounds[1] ?? 0, sim.forces.whole);
  const shares = await Promise.all(answers);
  shares.forEach((share, h) => {
    let part = share;
    if (part === null) {
      const firstBand = bounds[h + 1] ?? 0;
      const endBand = bounds[h + 2] ?? 0;
      part = band_forces(nodes, firstBand, endBand);
      repel_bands(nodes, sim.ids, strength, firstBand, endBand, part);
    }
    sim.forces.add(part);
  });
}

async function step(sim: Simulation): Promise<void> {
  if (pending !== null) {
    sim.held = pending.held;
    if (pending.held !== null) sim.reheat(0.25);
    pending = null;
  }
  if (helpers.every((helper) => helper.lost)) {
    sim.step();
    return;
  }
  const job = sim.repulsion();
  await repel(sim, job);
  const [fx, fy] = sim.forces.total();
  sim.finish(job, fx, fy);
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
    const edges: GraphEdge[] = message.edges;
    simulation = new Simulation(nodes, edges, message.centres);
    helpers = message.helpers.map((port) => new Helper(port, message.ids));
    post();
    ensure_loop();
  } else if (message.type === "helper-lost") {
    helpers[message.index]?.lose();
  } else if (simulation !== null) {
    pending = { held: message.held };
    ensure_loop();
  }
};
