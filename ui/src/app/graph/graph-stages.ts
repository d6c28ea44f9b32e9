// Working out the graph without long tasks: steps run a few milliseconds per task, and region
// centres for many regions are placed in a worker.
import { place_regions } from "./graph-layout";

const SLICE_MS = 8;
/** Fewer regions than this are placed on the page: a worker's start would cost more. */
const REGIONS_IN_WORKER = 200;

/** Resolves on a later task, so input and frames get through between long stages. */
export const next_task = () =>
  new Promise<void>((done) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      done();
    };
    channel.port2.postMessage(null);
  });

/** Runs `steps` to their end a slice per task; null once `live` says the answer is not wanted. */
export async function run_in_slices<T>(
  steps: Generator<void, T, void>,
  live: () => boolean,
): Promise<T | null> {
  for (;;) {
    const started = performance.now();
    let next = steps.next();
    while (!next.done && performance.now() - started < SLICE_MS) next = steps.next();
    if (next.done) return next.value;
    await next_task();
    if (!live()) return null;
  }
}

/** `place_regions`, in a worker when there are many regions and workers exist. */
export function place_regions_aside(sizes: readonly number[]): Promise<[number, number][]> {
  if (sizes.length < REGIONS_IN_WORKER || typeof Worker === "undefined") {
    return Promise.resolve(place_regions(sizes));
  }
  return new Promise((done) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL("./region-worker.ts", import.meta.url), { type: "module" });
    } catch {
      done(place_regions(sizes));
      return;
    }
    worker.onmessage = (event: MessageEvent<[number, number][]>) => {
      worker.terminate();
      done(event.data);
    };
    worker.onerror = () => {
      worker.terminate();
      done(place_regions(sizes));
    };
    worker.postMessage([...sizes]);
  });
}
