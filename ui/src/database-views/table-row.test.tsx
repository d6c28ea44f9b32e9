// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { DbRow } from "../lib/commands/database";
import { column, row, STATUS_OPTIONS } from "./fixtures.test-util";
import { TableRow } from "./table-row";
import type { DatabaseActions } from "./use-database";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const TAGS = [
  { id: "tag_a", label: "甲", color: "red" },
  { id: "tag_b", label: "乙", color: "blue" },
];
const COLUMNS = [
  column("title"),
  column("status", STATUS_OPTIONS),
  column("multi_select", TAGS),
  column("date"),
  column("checkbox"),
  column("number"),
  column("url"),
  column("text"),
];

let host: HTMLDivElement;
let root: Root;
const edits: [string, string, unknown][] = [];
const actions = {
  edit_cell: (rowId: string, colId: string, value: unknown) => edits.push([rowId, colId, value]),
  reference: (_column: unknown, option: { id: string }) => option.id,
} as unknown as DatabaseActions;

/** Rows as the table builds them, `scrolledAgo` ms after its last scroll event. */
function render(rows: DbRow[], scrolledAgo: number) {
  const lastScroll = { current: performance.now() - scrolledAgo };
  act(() =>
    root.render(
      rows.map((record) => (
        <TableRow
          key={record.id}
          row={record}
          columns={COLUMNS}
          widths={COLUMNS.map(() => 100)}
          linked={false}
          actions={actions}
          onOpenDrawer={() => {}}
          lastScroll={lastScroll}
        />
      )),
    ),
  );
  return lastScroll;
}

const row_element = (id: string) => host.querySelector(`[data-row-id="${id}"]`) as HTMLElement;
const cell_texts = (element: HTMLElement) =>
  [...element.querySelectorAll<HTMLElement>("[data-col-id]")].map((cell) => {
    const field = cell.querySelector<HTMLInputElement>("input:not([type=checkbox])");
    return field === null ? (cell.textContent ?? "") : field.value || field.placeholder;
  });

const FULL = row(
  {
    title: "",
    status: "status_doing",
    multi_select: ["tag_a", "乙"],
    date: "2026-03-04",
    checkbox: true,
    number: 1.5,
    url: "example.com/x",
    text: { odd: [1] },
  },
  "a",
);
const OTHER = row({ title: "第二条", text: "b" }, "b");

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  edits.length = 0;
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe("table rows that enter while scrolling", () => {
  it("show what the editable row shows, without its text fields", () => {
    render([FULL], 10_000);
    const editable = cell_texts(row_element("a"));
    act(() => root.unmount());
    root = createRoot(host);
    render([FULL], 0);
    const preview = row_element("a");
    expect(preview.querySelectorAll("input:not([type=checkbox])")).toHaveLength(0);
    expect(cell_texts(preview)).toEqual(editable);
    expect(editable).toEqual([
      "未命名",
      "进行中",
      "甲乙",
      "2026/03/04",
      "",
      "1.5",
      "example.com/x",
      '{"odd":[1]}',
    ]);
  });

  it("builds the fields of the row Tab reaches and edits that row's own record", () => {
    render([FULL, OTHER], 0);
    const preview = row_element("b").querySelector<HTMLElement>(".nb-db-title-field")!;
    act(() => preview.focus());
    const field = document.activeElement as HTMLInputElement;
    expect(field.tagName).toBe("INPUT");
    expect(field.closest("[data-row-id]")?.getAttribute("data-row-id")).toBe("b");
    expect(field.value).toBe("第二条");
    expect(field.selectionStart).toBe(3);
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(
        field,
        "第二条!",
      );
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(edits).toEqual([["b", "title", "第二条!"]]);
    expect(row_element("a").querySelector(".is-preview")).not.toBeNull();
    expect(row_element("b").querySelector(".is-preview")).toBeNull();
  });

  it("give the caret to the field of a resting name that is clicked", () => {
    render([FULL, OTHER], 0);
    const preview = row_element("a").querySelector<HTMLElement>(".nb-db-title-field")!;
    act(() => {
      preview.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    });
    const field = document.activeElement as HTMLInputElement;
    expect(field.tagName).toBe("INPUT");
    expect(field.closest("[data-row-id]")?.getAttribute("data-row-id")).toBe("a");
    expect(field.placeholder).toBe("未命名");
  });

  it("become editable when the pointer comes onto them or the table has come to rest", async () => {
    // Still scrolling until the test says otherwise, however long each step takes.
    const lastScroll = render([FULL, OTHER], Number.NEGATIVE_INFINITY);
    const pause = (ms: number) => act(() => new Promise((done) => setTimeout(done, ms)));
    act(() => {
      row_element("a").dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
    });
    expect(row_element("a").querySelector(".is-preview")).toBeNull();
    expect(row_element("b").querySelector(".is-preview")).not.toBeNull();
    // The table keeps scrolling, then comes to rest.
    lastScroll.current = Number.POSITIVE_INFINITY;
    await pause(300);
    expect(row_element("b").querySelector(".is-preview")).not.toBeNull();
    lastScroll.current = performance.now() - 10_000;
    for (let wait = 0; wait < 40 && row_element("b").querySelector(".is-preview"); wait += 1) {
      await pause(50);
    }
    expect(row_element("b").querySelector(".is-preview")).toBeNull();
  });

  it("are editable at once when the table is still", () => {
    render([OTHER], 10_000);
    expect(row_element("b").querySelector(".is-preview")).toBeNull();
  });
});
