import { describe, expect, it } from "vitest";
import { fitting_labels } from "./graph-labels";
import type { GraphData } from "./graph-model";

const node = (title: string, degree: number) => ({ id: title, title, degree });

describe("fitting labels", () => {
  // Three labels on one spot, one apart, one off the canvas; the view is the identity.
  const data = {
    nodes: [
      node("small", 4),
      node("large", 16),
      node("asked", 0),
      node("apart", 4),
      node("off", 9),
    ],
  } as unknown as GraphData;
  const scene = {
    data,
    x: Float64Array.from([100, 104, 98, 300, 5000]),
    y: Float64Array.from([100, 101, 99, 100, 100]),
    view: { scale: 1, tx: 0, ty: 0 },
    width: 400,
    height: 300,
  };

  it("keeps asked labels, then the largest nodes' labels where they overlap none kept", () => {
    expect([...fitting_labels(scene, [0, 1, 2, 3, 4], [2])]).toEqual([2, 3]);
    expect([...fitting_labels(scene, [0, 1, 3, 4], [])]).toEqual([1, 3]);
  });

  it("keeps every label that has room once the nodes are far apart", () => {
    const far = {
      ...scene,
      view: { scale: 1, tx: 0, ty: 0 },
      y: Float64Array.from([20, 60, 100, 140, 180]),
      x: Float64Array.from([100, 100, 100, 100, 100]),
    };
    expect([...fitting_labels(far, [0, 1, 2, 3], [])].sort()).toEqual([0, 1, 2, 3]);
  });
});
