import { describe, expect, it } from "vitest";
import { aggregate, type AggregateKind } from "./aggregates";
import { column, row, STATUS_OPTIONS } from "./fixtures.test-util";

const numbers = column("number");
const status = column("status", [...STATUS_OPTIONS, { id: "x", label: "Shipped", color: "red" }]);
const text = column("text");
const checkbox = column("checkbox");

describe("footer figures", () => {
  it.each([
    ["sum", numbers, [0.1, 0.2], "0.3"],
    ["sum", numbers, [2, "3"], "5"],
    ["sum", numbers, [1, null, "", "x"], "1"],
    ["avg", numbers, [1, 2], "1.5"],
    ["avg", numbers, [1, 1, 2], "1.33"],
    ["avg", numbers, [], "0"],
    ["percent_done", status, ["status_done", "进行中", "odd", "shipped"], "50%"],
    ["percent_done", status, ["Done"], "0%"],
    ["percent_done", text, ["a", "", "b"], "67%"],
    ["percent_done", checkbox, [true, false, "1"], "67%"],
    ["percent_done", text, [], "0%"],
    ["filled", text, ["a", " ", null], "1"],
    ["empty", text, ["a", " ", null], "2"],
    ["count", text, [null, null], "2"],
  ] as const)("%s of %j over %j is %s", (kind, col, values, shown) => {
    const rows = values.map((value) => row({ [col.id]: value }));
    expect(aggregate(kind as AggregateKind, col, rows)?.value).toBe(shown);
  });

  it("shows nothing for none", () => {
    expect(aggregate("none", text, [row({})])).toBeNull();
  });
});
