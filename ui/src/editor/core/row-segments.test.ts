import { describe, expect, it } from "vitest";
import type { Block } from "../../lib/types";
import { ESTIMATED_ROW_PX, next_range, row_segments, visible_range } from "./row-segments";

const blocks = Array.from({ length: 10 }, (_, index) => ({ id: `b${index}` }) as Block);
const tall = new Map([
  ["b0", 100],
  ["b1", 10],
]);

describe("visible_range", () => {
  it.each([
    ["the top of the list", 0, 50, { start: 0, end: 1 }],
    ["past a measured row", 105, 120, { start: 1, end: 3 }],
    [
      "estimated rows further down",
      110 + 2 * ESTIMATED_ROW_PX,
      111 + 2 * ESTIMATED_ROW_PX,
      { start: 4, end: 5 },
    ],
    ["a band above the list", -500, -100, { start: 0, end: 1 }],
    ["a band below the list keeps the last row", 99_999, 100_000, { start: 9, end: 10 }],
  ])("%s", (_, top, bottom, expected) => {
    expect(visible_range(blocks, tall, top, bottom)).toEqual(expected);
  });

  it("answers an empty range for an empty page", () => {
    expect(visible_range([], tall, 0, 100)).toEqual({ start: 0, end: 0 });
  });
});

describe("next_range", () => {
  const rows = Array.from({ length: 100 }, (_, index) => ({ id: `r${index}` }) as Block);
  const none = new Map<string, number>();
  const at = (top: number) => next_range({ start: 40, end: 60 }, rows, none, top, top + 64, 160);

  it.each([
    // The band (rows 50-51) with half the overscan (rows 47-54) is inside rows 40-60.
    [
      "a small move inside the built rows keeps them",
      50 * ESTIMATED_ROW_PX,
      { start: 40, end: 60 },
    ],
    ["one more pixel keeps them too", 50 * ESTIMATED_ROW_PX + 1, { start: 40, end: 60 }],
    ["a band nearing their end builds anew", 57 * ESTIMATED_ROW_PX, { start: 52, end: 64 }],
    ["a band far away builds anew", 0, { start: 0, end: 7 }],
  ])("%s", (_, top, expected) => {
    expect(at(top)).toEqual(expected);
  });
});

describe("row_segments", () => {
  it("stands spacers of the measured or estimated heights for the rows left out", () => {
    expect(row_segments(blocks, tall, { start: 2, end: 4 }, [])).toEqual([
      { kind: "gap", start: 0, end: 2, height: 110 },
      { kind: "rows", start: 2, end: 4 },
      { kind: "gap", start: 4, end: 10, height: 6 * ESTIMATED_ROW_PX },
    ]);
  });

  it("builds held rows outside the range and merges those beside it", () => {
    expect(row_segments(blocks, tall, { start: 3, end: 5 }, [8, 5, 0, 42, -1])).toEqual([
      { kind: "rows", start: 0, end: 1 },
      { kind: "gap", start: 1, end: 3, height: 10 + ESTIMATED_ROW_PX },
      { kind: "rows", start: 3, end: 6 },
      { kind: "gap", start: 6, end: 8, height: 2 * ESTIMATED_ROW_PX },
      { kind: "rows", start: 8, end: 9 },
      { kind: "gap", start: 9, end: 10, height: ESTIMATED_ROW_PX },
    ]);
  });

  it("clamps a range left over from a longer list", () => {
    expect(row_segments(blocks.slice(0, 3), tall, { start: 1, end: 60 }, [])).toEqual([
      { kind: "gap", start: 0, end: 1, height: 100 },
      { kind: "rows", start: 1, end: 3 },
    ]);
  });
});
