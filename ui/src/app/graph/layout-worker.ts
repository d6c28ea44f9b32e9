// Runs the graph's simulation off the page's thread for large graphs and posts the positions
// back a few dozen times a second, so pointer, wheel and Escape never wait for a step.
import { Simulation, type LayoutNode } from "./graph-layout";
import type { GraphEdge } from "./graph-model";
import type { RunnerMessage, WorkerTick } from "./layout-runner";

const POST_EVERY_MS = 40;

let simulation: Simulation | null = null;
let looping = false;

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

function loop(): void {
  if (simulation === null) return;
  const started = performance.now();
  while (simulation.running && performance.now() - started < POST_EVERY_MS) simulation.step();
  post();
  // A held node keeps the loop alive, so it follows the pointer after the layout has settled.
  if (simulation.running || simulation.held !== null) setTimeout(loop, 0);
  else looping = false;
}

function ensure_loop(): void {
  if (looping) return;
  looping = true;
  setTimeout(loop, 0);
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
    post();
    ensure_loop();
  } else if (simulation !== null) {
    if (message.type === "hold") {
      simulation.held = message.held;
      if (message.held !== null) simulation.reheat(0.25);
    }
    ensure_loop();
  }
};
