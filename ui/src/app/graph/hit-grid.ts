// Finding the node under the pointer among many without walking them all.
import { node_radius } from "./graph-labels";
import type { GraphData } from "./graph-model";

const CELL = 32;

/** A grid over the positions for finding the node under the pointer. */
export class HitGrid {
  private readonly cells = new Map<number, number[]>();
  constructor(
    private readonly data: GraphData,
    private readonly x: Float64Array,
    private readonly y: Float64Array,
  ) {
    for (let i = 0; i < data.nodes.length; i += 1) {
      const key = this.key(
        Math.floor((x[i] as number) / CELL),
        Math.floor((y[i] as number) / CELL),
      );
      const cell = this.cells.get(key);
      if (cell === undefined) this.cells.set(key, [i]);
      else cell.push(i);
    }
  }
  private key(cx: number, cy: number): number {
    return (cx + 100_000) * 200_003 + (cy + 100_000);
  }
  /** The topmost node whose disc (with `slack` more) holds the point. */
  at(wx: number, wy: number, slack: number): number | null {
    const reach = 14 + slack;
    let best: number | null = null;
    for (let cx = Math.floor((wx - reach) / CELL); cx <= Math.floor((wx + reach) / CELL); cx += 1) {
      for (
        let cy = Math.floor((wy - reach) / CELL);
        cy <= Math.floor((wy + reach) / CELL);
        cy += 1
      ) {
        for (const i of this.cells.get(this.key(cx, cy)) ?? []) {
          const r = node_radius(this.data.nodes[i]?.degree ?? 0) + slack;
          const dx = wx - (this.x[i] as number);
          const dy = wy - (this.y[i] as number);
          if (dx * dx + dy * dy <= r * r && (best === null || i > best)) best = i;
        }
      }
    }
    return best;
  }
}
