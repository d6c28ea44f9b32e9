import { describe, expect, it } from "vitest";
import {
  append_column,
  cycle_alignment,
  delete_column,
  delete_row,
  move_from,
  set_cell,
  table_props,
  table_shape,
  type Direction,
} from "./table-shape";

describe("shaping stored props", () => {
  it("cuts long rows, pads short ones and aligns by the stored list", () => {
    const shape = table_shape({
      headers: ["A", "B"],
      rows: [["1", "2", "3"], ["4"], "junk"],
      colAlignments: ["center"],
    });
    expect(shape.rows).toEqual([
      ["1", "2"],
      ["4", ""],
      ["", ""],
    ]);
    expect(shape.alignments).toEqual(["center", "left"]);
  });

  it("falls back to three headers and one empty row", () => {
    const shape = table_shape({ headers: [], rows: [] });
    expect(shape.headers).toEqual(["列 1", "列 2", "列 3"]);
    expect(shape.rows).toEqual([["", "", ""]]);
    expect(shape.storedAlignments).toBeNull();
  });

  it("writes alignments only when the block has them", () => {
    const shape = table_shape({ headers: ["A"], rows: [["x"]], color: "red" });
    expect(table_props({ color: "red" }, set_cell(shape, { row: 0, column: 0 }, "y"))).toEqual({
      color: "red",
      headers: ["A"],
      rows: [["y"]],
    });
  });
});

describe("column and row tools", () => {
  const base = table_shape({ headers: ["A", "B"], rows: [["1", "2"]], colAlignments: ["right"] });

  it("appends a numbered column with an empty cell and a left alignment", () => {
    const grown = append_column(base);
    expect(grown.headers).toEqual(["A", "B", ""]);
    expect(grown.rows).toEqual([["1", "2", ""]]);
    expect(grown.storedAlignments).toEqual(["right", "left", "left"]);
    expect(append_column(table_shape({ headers: ["A"] })).storedAlignments).toBeNull();
  });

  it("deletes a column with its cells and alignment, but never the last column", () => {
    const cut = delete_column(base, 0);
    expect([cut.headers, cut.rows, cut.storedAlignments]).toEqual([["B"], [["2"]], ["left"]]);
    expect(delete_column(cut, 0)).toBe(cut);
  });

  it("keeps the last row", () => {
    expect(delete_row(base, 0)).toBe(base);
  });

  it("cycles left, center, right and back, storing every column", () => {
    const plain = table_shape({ headers: ["A", "B"] });
    const once = cycle_alignment(plain, 1);
    expect(once.storedAlignments).toEqual(["left", "center"]);
    expect(cycle_alignment(once, 1).alignments[1]).toBe("right");
    expect(cycle_alignment(cycle_alignment(once, 1), 1).alignments[1]).toBe("left");
  });
});

describe("moving between cells", () => {
  // Two columns, two body rows; the header row is -1.
  const shape = table_shape({
    headers: ["A", "B"],
    rows: [
      ["", ""],
      ["", ""],
    ],
  });
  it.each<[number, number, Direction, unknown]>([
    [-1, 0, "next", { kind: "cell", at: { row: -1, column: 1 } }],
    [-1, 1, "next", { kind: "cell", at: { row: 0, column: 0 } }],
    [1, 1, "next", { kind: "append-row", at: { row: 2, column: 0 } }],
    [0, 0, "previous", { kind: "cell", at: { row: -1, column: 1 } }],
    [-1, 0, "previous", { kind: "none" }],
    [0, 1, "down", { kind: "cell", at: { row: 1, column: 1 } }],
    [1, 1, "down", { kind: "append-row", at: { row: 2, column: 1 } }],
    [0, 1, "up", { kind: "cell", at: { row: -1, column: 1 } }],
    [-1, 1, "up", { kind: "previous-block" }],
  ])("row %d column %d %s", (row, column, direction, move) =>
    expect(move_from(shape, { row, column }, direction)).toEqual(move),
  );
});
