import { afterEach, describe, expect, it } from "vitest";
import { place_regions, Simulation } from "./graph-layout";
import type { GraphEdge } from "./graph-model";
import { pack_edges, type RunnerMessage, type WorkerTick } from "./layout-runner";

// The workers' scripts run here, in one thread: their message handlers are called directly and
// helpers are reached over real message ports.
const ticks: WorkerTick[] = [];
(globalThis as unknown as { self: unknown }).self = {
  postMessage: (tick: WorkerTick) => ticks.push(tick),
};
type Handler = (event: { data: unknown }) => void;
const global = globalThis as unknown as { onmessage: Handler | null };
const handler = () => global.onmessage as Handler;
global.onmessage = null;
await import("./repel-worker");
const helper = handler();
await import("./layout-worker");
const layout = handler();

const open: MessagePort[] = [];
afterEach(() => {
  for (const port of open.splice(0)) port.close();
  ticks.length = 0;
});

/** A helper behind a relay that counts the shares it is asked for; `answers` false swallows them. */
function start_helper(answers = true): { port: MessagePort; asked: () => number } {
  const outer = new MessageChannel();
  const inner = new MessageChannel();
  helper({ data: inner.port2 });
  let asked = 0;
  outer.port2.onmessage = (event: MessageEvent<{ type: string }>) => {
    if (event.data.type === "bands") asked += 1;
    if (answers || event.data.type !== "bands") inner.port1.postMessage(event.data);
  };
  inner.port1.onmessage = (event) => outer.port2.postMessage(event.data);
  open.push(outer.port1, outer.port2, inner.port1, inner.port2);
  return { port: outer.port1, asked: () => asked };
}

function graph() {
  const n = 500;
  const ids = Array.from({ length: n }, (_, i) => `page-${i}`);
  const regions = ids.map((_, i) => i % 3);
  const edges: GraphEdge[] = ids.slice(1).map((_, i) => ({
    source: (i * 7) % (i + 1),
    target: i + 1,
    kind: i % 4 === 0 ? "parent" : "link",
  }));
  return { ids, regions, edges, centres: place_regions([167, 167, 166]) };
}

function settled(): Promise<WorkerTick> {
  return new Promise((done) => {
    const check = () => {
      const last = ticks[ticks.length - 1];
      if (last !== undefined && !last.running) done(last);
      else setTimeout(check, 5);
    };
    check();
  });
}

function plain_positions(data: ReturnType<typeof graph>): Simulation {
  const nodes = data.ids.map((id, i) => ({ id, region: data.regions[i] as number }));
  const simulation = new Simulation(nodes, data.edges, data.centres);
  while (simulation.running) simulation.step();
  return simulation;
}

function start_layout(data: ReturnType<typeof graph>, helpers: MessagePort[]): void {
  const message: RunnerMessage = {
    type: "start",
    ids: data.ids,
    regions: Int32Array.from(data.regions),
    edges: pack_edges(data.edges),
    centres: data.centres,
    helpers,
  };
  layout({ data: message });
}

describe("layout worker", () => {
  it("lays out with helpers exactly as one thread does", async () => {
    const data = graph();
    const helpers = [start_helper(), start_helper()];
    start_layout(
      data,
      helpers.map((one) => one.port),
    );
    const last = await settled();
    const plain = plain_positions(data);
    expect(last.x).toEqual(plain.x);
    expect(last.y).toEqual(plain.y);
    expect(helpers.every((one) => one.asked() > 0)).toBe(true);
    // These helpers share this thread, so they never pay off: after a few steps it goes on alone.
    expect(helpers.every((one) => one.asked() < 240)).toBe(true);
  });

  it("uses fewer helpers as the page asks, with the same positions", async () => {
    const data = graph();
    const helpers = [start_helper(), start_helper()];
    start_layout(
      data,
      helpers.map((one) => one.port),
    );
    // The first step has already handed each helper its first chunks.
    layout({ data: { type: "ease" } satisfies RunnerMessage });
    layout({ data: { type: "ease" } satisfies RunnerMessage });
    const last = await settled();
    expect(last.x).toEqual(plain_positions(data).x);
    expect(helpers.every((one) => one.asked() <= 2)).toBe(true);
  });

  it("moves nothing when a node is let go after the layout settled", async () => {
    const data = graph();
    start_layout(data, []);
    const rest = await settled();
    ticks.length = 0;
    layout({ data: { type: "hold", held: null } satisfies RunnerMessage });
    const after = await settled();
    expect(after.x).toEqual(rest.x);
    expect(after.y).toEqual(rest.y);
  });

  it("does a silent helper's share itself and stops asking it once lost", async () => {
    const data = graph();
    const silent = start_helper(false);
    start_layout(data, [silent.port]);
    await new Promise<void>((done) => {
      const wait = () => (silent.asked() > 0 ? done() : setTimeout(wait, 2));
      wait();
    });
    layout({ data: { type: "helper-lost", index: 0 } satisfies RunnerMessage });
    const last = await settled();
    const plain = plain_positions(data);
    expect(last.x).toEqual(plain.x);
    // Asked once a step until it was reported lost, never after.
    expect(silent.asked()).toBeLessThan(240);
  });
});
