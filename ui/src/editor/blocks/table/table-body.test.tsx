// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { new_block } from "../../model/block-types";
import { mount_body, press, type MountedBody } from "../body-harness";
import { TableBody } from "./table-body";

let mounted: MountedBody;
afterEach(() => mounted.unmount());

const table = (props: Record<string, unknown>) => {
  mounted = mount_body(TableBody, new_block("p", "table", "", props));
};
const cell = (row: number, column: number) =>
  mounted.container.querySelector<HTMLElement>(`[data-row="${row}"][data-column="${column}"]`);
const button = (title: string) =>
  mounted.container.querySelector<HTMLButtonElement>(`button[title="${title}"]`);

describe("table body", () => {
  it("shows stored cells upgraded and safe, and saves what is typed", () => {
    table({ headers: ["**A**", "B"], rows: [["<img src=x onerror=alert(1)>x", "2"]] });
    expect(cell(-1, 0)?.innerHTML).toBe("<b>A</b>");
    expect(cell(0, 0)?.innerHTML).toBe("x");
    act(() => {
      const target = cell(0, 1);
      if (target === null) return;
      target.innerHTML = "3";
      target.dispatchEvent(new Event("input", { bubbles: true }));
    });
    // Other cells keep their stored HTML; only what is shown passes the sanitiser.
    expect(mounted.block().props.rows).toEqual([["<img src=x onerror=alert(1)>x", "3"]]);
  });

  it.each([
    ["a new table", ["", ""], -1],
    ["named columns", ["A", ""], 0],
  ])("takes the caret for %s in row %i", (_case, headers, row) => {
    table({ headers, rows: [["", ""]] });
    const registered = mounted.calls.registerFocusTarget.mock.calls.at(-1);
    expect(registered?.[1]).toBe(cell(row, 0));
  });

  it("moves down with Enter, growing the table from its last row, and up out of the header", () => {
    table({ headers: ["A", "B"], rows: [["1", "2"]] });
    press(cell(0, 1), { key: "Enter" });
    expect(mounted.block().props.rows).toEqual([
      ["1", "2"],
      ["", ""],
    ]);
    expect(document.activeElement).toBe(cell(1, 1));
    press(cell(-1, 0), { key: "ArrowUp" });
    expect(mounted.calls.onFocusAdjacentBlock).toHaveBeenCalledWith(mounted.block().id, "up");
  });

  it("cycles a column's alignment and drops a column with its cells and alignment", () => {
    table({ headers: ["A", "B"], rows: [["1", "2"]], colAlignments: ["left", "right"] });
    act(() => button("左对齐（点击切换居中）")?.click());
    expect(mounted.block().props.colAlignments).toEqual(["center", "right"]);
    act(() =>
      mounted.container.querySelectorAll<HTMLButtonElement>('[title="删除此列"]')[0]?.click(),
    );
    expect(mounted.block().props).toMatchObject({
      headers: ["B"],
      rows: [["2"]],
      colAlignments: ["right"],
    });
    expect(button("删除此列")).toBeNull();
    expect(cell(0, 0)?.style.textAlign).toBe("right");
  });
});
