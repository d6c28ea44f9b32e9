// The layout worker's helpers: each step's repulsion is cut into chunks of whole bands, handed
// out one at a time to whichever thread is free, this one included. A chunk gives the same bits
// whoever computes it, so when a helper lags (a busy machine can pause any thread) this thread
// computes its chunk too and the first answer counts.
import type { HelperMessage } from "./repel-worker";
import {
  balanced_bands,
  band_slice,
  repel_bands,
  type BandedNodes,
  type BandForces,
  type ForceSum,
} from "./repulsion";

const CHUNKS_PER_THREAD = 4;
/** Chunks a helper holds at once, so it never waits for this thread to hand out the next. */
const QUEUED_PER_HELPER = 2;
/** A chunk out this many times longer than this thread takes for one is computed here too. */
const LAGGING = 2;
/** Steps after which helpers must have paid off: where passing messages between threads costs
 * more than it saves (some engines route them through the page's thread), this thread goes on
 * alone. */
const TRIAL_STEPS = 4;
const SLOWER_STEPS = 3;

/** A helper thread's end of its port. Requests wait in the port until the helper has loaded;
 * one that fails to load or stops is reported lost by the page. */
class Helper {
  lost = false;
  /** Waiting for answers, oldest first: the helper answers in order, and a chunk computed
   * here meanwhile may leave an answer for a step already finished. */
  private readonly waiting: ((share: BandForces | null) => void)[] = [];

  constructor(
    private readonly port: MessagePort,
    ids: string[],
  ) {
    port.onmessage = (event: MessageEvent<BandForces>) => this.settle(event.data);
    port.postMessage({ type: "ids", ids } satisfies HelperMessage);
  }

  /** Computes bands [firstBand, endBand); null when the helper cannot. */
  ask(
    nodes: BandedNodes,
    strength: number,
    firstBand: number,
    endBand: number,
  ): Promise<BandForces | null> {
    const slice = band_slice(nodes, firstBand, endBand);
    const { xy, order, starts } = slice.nodes;
    const request: HelperMessage = {
      type: "bands",
      nodes: slice.nodes,
      strength,
      firstBand: 0,
      endBand: slice.endBand,
    };
    return new Promise((done) => {
      this.waiting.push((share) => {
        // The helper counted places from the start of its slice.
        if (share !== null) {
          share.ownFrom += slice.offset;
          share.spillFrom += slice.offset;
        }
        done(share);
      });
      this.port.postMessage(request, [xy.buffer, order.buffer, starts.buffer]);
    });
  }

  lose(): void {
    this.lost = true;
    while (this.waiting.length > 0) this.settle(null);
  }

  private settle(share: BandForces | null): void {
    this.waiting.shift()?.(share);
  }
}

export class RepelPool {
  private readonly helpers: Helper[];
  /** Milliseconds this thread took per chunk, on average. */
  private chunkMs = 1;
  private steps = 0;
  /** Steps in a row that took longer than this thread alone would have. */
  private slower = 0;
  private gaveUp = false;
  /** How many helpers may take part. */
  private allowed: number;

  constructor(ports: MessagePort[], ids: string[]) {
    this.helpers = ports.map((port) => new Helper(port, ids));
    this.allowed = ports.length;
  }

  get working(): boolean {
    return !this.gaveUp && this.taking_part().length > 0;
  }

  /** One helper fewer from the next step on: the page's thread needs the time. */
  ease(): void {
    this.allowed = Math.max(0, this.allowed - 1);
  }

  private taking_part(): Helper[] {
    return this.helpers.filter((helper) => !helper.lost).slice(0, this.allowed);
  }

  lose(index: number): void {
    this.helpers[index]?.lose();
  }

  /** Adds the repulsion of every band to `forces`. */
  async repel(
    nodes: BandedNodes,
    ids: readonly string[],
    strength: number,
    forces: ForceSum,
  ): Promise<void> {
    const working = this.taking_part();
    const bounds = balanced_bands(nodes, (working.length + 1) * CHUNKS_PER_THREAD);
    const chunks = bounds.length - 1;
    const done = new Uint8Array(chunks);
    const sentAt = new Float64Array(chunks).fill(Infinity);
    let next = 0;
    let left = chunks;
    let wake: (() => void) | null = null;
    const finish = (chunk: number, part: BandForces | null) => {
      if (done[chunk] === 1) return;
      done[chunk] = 1;
      left -= 1;
      if (part !== null) forces.add(part);
    };
    const take = () => {
      while (next < chunks && done[next] === 1) next += 1;
      return next < chunks ? next++ : -1;
    };
    const feed = (helper: Helper) => {
      const chunk = take();
      if (chunk < 0) return;
      sentAt[chunk] = performance.now();
      void helper
        .ask(nodes, strength, bounds[chunk] as number, bounds[chunk + 1] as number)
        .then((share) => {
          // A lost helper's chunk stays undone: this thread takes it up.
          if (share !== null) finish(chunk, share);
          if (!helper.lost) feed(helper);
          wake?.();
        });
    };
    const began = performance.now();
    let ownMs = 0;
    let own = 0;
    for (let queued = 0; queued < QUEUED_PER_HELPER; queued += 1) working.forEach(feed);
    // Lets the helpers' answers in between this thread's chunks, without a timer's delay.
    const pause = new MessageChannel();
    const answers_in = () =>
      new Promise<void>((resume) => {
        pause.port1.onmessage = () => resume();
        pause.port2.postMessage(null);
      });
    while (left > 0) {
      let chunk = take();
      if (chunk < 0) {
        // Everything is handed out: wait for answers, and compute a lagging chunk here.
        await new Promise<void>((resume) => {
          wake = resume;
          setTimeout(resume, LAGGING * this.chunkMs);
        });
        wake = null;
        if (left === 0) break;
        const late = performance.now() - LAGGING * this.chunkMs;
        chunk = -1;
        for (let c = 0; c < chunks && chunk < 0; c += 1) {
          if (done[c] === 0 && (sentAt[c] as number) <= late) chunk = c;
        }
        if (chunk < 0) continue;
      }
      const started = performance.now();
      repel_bands(
        nodes,
        ids,
        strength,
        bounds[chunk] as number,
        bounds[chunk + 1] as number,
        forces.whole,
      );
      finish(chunk, null);
      const took = performance.now() - started;
      ownMs += took;
      own += 1;
      this.chunkMs = 0.8 * this.chunkMs + 0.2 * took;
      if (left > 0) await answers_in();
    }
    pause.port1.close();
    this.steps += 1;
    const alone = own === 0 ? Infinity : (ownMs / own) * chunks;
    this.slower = performance.now() - began > alone ? this.slower + 1 : 0;
    if (this.steps > TRIAL_STEPS && this.slower >= SLOWER_STEPS) this.gaveUp = true;
  }
}
