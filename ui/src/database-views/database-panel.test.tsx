// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PendingWork } from "../app/use-page-session";
import type { DatabaseView, UpsertDbRowInput } from "../lib/commands/database";
import { SAVE_FAILED_MESSAGE } from "../lib/save-queue";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const backend = vi.hoisted(() => ({
  get_database: vi.fn(),
  update_database_view: vi.fn(),
  upsert_db_column: vi.fn(),
  delete_db_column: vi.fn(),
  upsert_db_row: vi.fn(),
  delete_db_row: vi.fn(),
}));
vi.mock("../lib/commands/database", () => backend);

const { DatabasePanel } = await import("./database-panel");
const { ROW_SAVE_DELAY_MS } = await import("./use-database");

function view(cells: Record<string, unknown>): DatabaseView {
  return {
    pageId: "db",
    activeView: "table",
    groupByColId: null,
    columns: [
      {
        id: "t",
        pageId: "db",
        name: "名称",
        colType: "title",
        options: [],
        width: 0,
        sortOrder: 0,
      },
      {
        id: "n",
        pageId: "db",
        name: "备注",
        colType: "text",
        options: "bad" as never,
        width: 180,
        sortOrder: 1,
      },
    ],
    rows: [
      {
        id: "r1",
        pageId: "db",
        cells,
        linkedPageId: null,
        sortOrder: 0,
        createdAt: "2026-01-01T00:00:00Z",
        updatedAt: "2026-01-01T00:00:00Z",
      },
    ],
  };
}

let root: Root | null = null;
let host: HTMLElement;
const toasts: string[] = [];
const flushers = new Map<string, PendingWork>();

async function render() {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => {
    await Promise.resolve();
    root!.render(
      <DatabasePanel
        pageId="db"
        pages={[]}
        onOpenPage={() => {}}
        showToast={(text) => toasts.push(text)}
        registerFlush={(name, work) => {
          if (work === null) flushers.delete(name);
          else flushers.set(name, work);
        }}
      />,
    );
  });
}

async function type_into(field: HTMLInputElement, text: string) {
  await act(async () => {
    await Promise.resolve();
    field.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const settle = () => act(() => new Promise((done) => setTimeout(done, 320)));

beforeEach(() => {
  toasts.length = 0;
  for (const fn of Object.values(backend)) fn.mockReset();
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host.remove();
});

describe("database panel", () => {
  it("shows a failed load with a retry that loads again", async () => {
    backend.get_database.mockRejectedValueOnce(new Error("disk gone"));
    backend.get_database.mockResolvedValueOnce(view({ t: "Loaded" }));
    await render();
    expect(host.textContent).toContain("加载数据库失败：disk gone");
    const retry = [...host.querySelectorAll("button")].find((b) => b.textContent === "重试")!;
    act(() => retry.click());
    await settle();
    expect(host.querySelector<HTMLInputElement>(".nb-db-title-field")?.value).toBe("Loaded");
  });

  it("shows markup and values of unexpected types as text", async () => {
    backend.get_database.mockResolvedValue(
      view({ t: '<img src=x onerror="alert(1)">', n: { deep: [1, { x: 2 }] } }),
    );
    await render();
    expect(host.querySelector("img")).toBeNull();
    const fields = host.querySelectorAll<HTMLInputElement>(".nb-db-field");
    expect(fields[0]!.value).toBe('<img src=x onerror="alert(1)">');
    expect(fields[1]!.value).toBe('{"deep":[1,{"x":2}]}');
    // A stored width of 0 shows the default.
    expect(host.querySelector<HTMLElement>(".nb-db-head-cell")!.style.width).toBe("180px");
  });

  it("keeps a failed row save pending, says so once, and sends it on flush", async () => {
    backend.get_database.mockResolvedValue(view({ t: "A" }));
    backend.upsert_db_row.mockRejectedValue("SQLite error: disk I/O error");
    await render();
    const field = host.querySelector<HTMLInputElement>(".nb-db-title-field")!;
    await type_into(field, "AB");
    await settle();
    await type_into(field, "ABC");
    await settle();
    expect(backend.upsert_db_row).toHaveBeenCalledTimes(2);
    expect(toasts).toEqual([SAVE_FAILED_MESSAGE]);

    backend.upsert_db_row.mockImplementation((row: UpsertDbRowInput) =>
      Promise.resolve({ ...row, createdAt: "", updatedAt: "2026-02-02T00:00:00Z" }),
    );
    const work = flushers.get("database:db")!;
    expect(work.pending()).toBe(true);
    await act(() => work.flush());
    expect(work.pending()).toBe(false);
    const last = backend.upsert_db_row.mock.calls.at(-1)![0] as UpsertDbRowInput;
    expect(last.cells).toEqual({ t: "ABC" });
  });

  it("sends a column's delete only once the view save made before it is answered", async () => {
    backend.get_database.mockResolvedValue(view({ t: "A", n: "note" }));
    let answer!: (value: unknown) => void;
    backend.update_database_view.mockReturnValue(new Promise((done) => (answer = done)));
    backend.delete_db_column.mockResolvedValue(null);
    await render();
    const tab = (name: string) =>
      [...host.querySelectorAll<HTMLElement>('[role="tab"]')].find(
        (t) => t.textContent?.trim() === name,
      )!;
    act(() => tab("看板视图").click());
    act(() => tab("表格视图").click());
    const head = [...host.querySelectorAll(".nb-db-head-cell")].find((cell) =>
      cell.textContent?.includes("备注"),
    )!;
    act(() => head.querySelector<HTMLElement>(".nb-db-head-button")!.click());
    const remove = [...document.querySelectorAll("button")].find((b) =>
      b.textContent?.includes("删除属性列"),
    )!;
    act(() => remove.click());
    await settle();
    expect(backend.update_database_view).toHaveBeenCalledTimes(1);
    expect(backend.delete_db_column).not.toHaveBeenCalled();

    act(() => answer(view({})));
    await settle();
    expect(backend.update_database_view.mock.calls.map((call) => call[1] as unknown)).toEqual([
      "board",
      "table",
    ]);
    expect(backend.delete_db_column).toHaveBeenCalledWith("n");
    expect(backend.delete_db_column.mock.invocationCallOrder[0]).toBeGreaterThan(
      backend.update_database_view.mock.invocationCallOrder[1]!,
    );
  });

  it.each([
    ["status", "status_doing", "进行中"],
    ["multi_select", ["opt_a", "opt_b"], "甲, 乙"],
  ])("shows a %s column's options as their labels once it is text", async (kind, cell, shown) => {
    const options = [
      { id: "status_doing", label: "进行中", color: "blue" },
      { id: "opt_a", label: "甲", color: "red" },
      { id: "opt_b", label: "乙", color: "blue" },
    ];
    const data = view({ t: "A", n: cell });
    data.columns[1] = { ...data.columns[1]!, colType: kind, options };
    backend.get_database.mockResolvedValue(data);
    backend.upsert_db_column.mockImplementation((input: object) => Promise.resolve(input));
    backend.upsert_db_row.mockImplementation((input: object) => Promise.resolve(input));
    await render();
    const head = [...host.querySelectorAll(".nb-db-head-cell")].find((c) =>
      c.textContent?.includes("备注"),
    )!;
    act(() => head.querySelector<HTMLElement>(".nb-db-head-button")!.click());
    const text = [...document.querySelectorAll("button")].find((b) =>
      b.textContent?.includes("文本 (Text)"),
    )!;
    act(() => text.click());
    await settle();
    const saved = backend.upsert_db_row.mock.calls.map(
      (call) => (call[0] as { cells: Record<string, unknown> }).cells.n,
    );
    expect(saved.at(-1)).toBe(shown);
    const fields = host.querySelectorAll<HTMLInputElement>(".nb-db-field");
    expect(fields[1]?.value).toBe(shown);
  });

  it("sends two quick keystrokes as one save", async () => {
    backend.get_database.mockResolvedValue(view({ t: "" }));
    backend.upsert_db_row.mockImplementation((row: UpsertDbRowInput) =>
      Promise.resolve({ ...row, createdAt: "", updatedAt: "" }),
    );
    await render();
    const field = host.querySelector<HTMLInputElement>(".nb-db-title-field")!;
    // On a paused clock the two keys are as close as a fast typist's on any machine.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      await type_into(field, "x");
      await type_into(field, "xy");
      await act(() => vi.advanceTimersByTimeAsync(ROW_SAVE_DELAY_MS));
    } finally {
      vi.useRealTimers();
    }
    expect(backend.upsert_db_row).toHaveBeenCalledTimes(1);
    expect((backend.upsert_db_row.mock.calls[0]![0] as UpsertDbRowInput).cells).toEqual({
      t: "xy",
    });
  });
});
