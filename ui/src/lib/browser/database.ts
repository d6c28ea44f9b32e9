// Database pages on the browser store: columns, rows and the chosen view.
import type {
  DatabaseView,
  DbColumn,
  DbRow,
  SelectOption,
  UpsertDbColumnInput,
  UpsertDbRowInput,
} from "../types";
import { copy, new_id, now_iso } from "./local-store";
import { type BrowserWorkspaceStore, commit } from "./workspace-store";

export function make_option(label: string, color: string): SelectOption {
  return { id: new_id("opt"), label, color };
}

export function make_column(
  pageId: string,
  name: string,
  colType: string,
  width: number,
  sortOrder: number,
  options: SelectOption[] = [],
): DbColumn {
  return { id: new_id("col"), pageId, name, colType, options, width, sortOrder };
}

export function make_row(pageId: string, cells: Record<string, unknown>, sortOrder: number): DbRow {
  const now = now_iso();
  return {
    id: new_id("row"),
    pageId,
    cells,
    linkedPageId: null,
    sortOrder,
    createdAt: now,
    updatedAt: now,
  };
}

function page_columns(store: BrowserWorkspaceStore, pageId: string): DbColumn[] {
  return store.dbColumns
    .filter((column) => column.pageId === pageId)
    .sort((a, b) => a.sortOrder - b.sortOrder);
}

function page_rows(store: BrowserWorkspaceStore, pageId: string): DbRow[] {
  return store.dbRows
    .filter((row) => row.pageId === pageId)
    .sort((a, b) => a.sortOrder - b.sortOrder);
}

function first_group_column(columns: readonly DbColumn[]): string | null {
  return (
    columns.find((column) => column.colType === "status" || column.colType === "select")?.id ?? null
  );
}

function option_id(column: DbColumn, label: string): string {
  return column.options.find((option) => option.label === label)?.id ?? "";
}

/** Gives a database page without columns its four default columns and two sample rows. */
export function ensure_browser_database(store: BrowserWorkspaceStore, pageId: string): boolean {
  if (store.dbColumns.some((column) => column.pageId === pageId)) return false;
  const title = make_column(pageId, "名称", "title", 240, 0);
  const status = make_column(pageId, "状态", "status", 150, 1, [
    make_option(/* i18n-keep: stored option */ "未开始", "gray"),
    make_option("进行中", "blue"),
    make_option("已完成", "green"),
  ]);
  const tags = make_column(pageId, "标签", "multi_select", 180, 2, [
    make_option(/* i18n-keep: stored option */ "重要", "red"),
    make_option("设计", "purple"),
    make_option("研发", "blue"),
  ]);
  const date = make_column(pageId, "日期", "date", 140, 3);
  store.dbColumns.push(title, status, tags, date);
  store.dbMeta[pageId] ??= { activeView: "table", groupByColId: status.id };
  if (!store.dbRows.some((row) => row.pageId === pageId)) {
    const today = now_iso().slice(0, 10);
    const sample = (name: string, state: string, tag: string, order: number) =>
      make_row(
        pageId,
        {
          [title.id]: name,
          [status.id]: option_id(status, state),
          [tags.id]: [option_id(tags, tag)],
          [date.id]: today,
        },
        order,
      );
    // i18n-keep: sample records are the user's content.
    store.dbRows.push(
      sample("示例条目 1", "进行中", "重要", 0),
      sample("示例条目 2", "未开始", "研发", 1),
    );
  }
  return true;
}

function database_view(store: BrowserWorkspaceStore, pageId: string): DatabaseView {
  const columns = page_columns(store, pageId);
  const meta = store.dbMeta[pageId] ?? {
    activeView: "table",
    groupByColId: first_group_column(columns),
  };
  return copy({
    pageId,
    activeView: meta.activeView,
    groupByColId: meta.groupByColId,
    columns,
    rows: page_rows(store, pageId),
  });
}

export function get_database(store: BrowserWorkspaceStore, pageId: string): DatabaseView {
  if (ensure_browser_database(store, pageId)) commit(store);
  return database_view(store, pageId);
}

export function update_database_view(
  store: BrowserWorkspaceStore,
  pageId: string,
  activeView: string,
  groupByColId: string | null,
): DatabaseView {
  // A column the page does not have (deleted by another tab) gives way, as a delete does.
  const columns = page_columns(store, pageId);
  const kept = groupByColId ?? null;
  const known = kept === null || columns.some((column) => column.id === kept);
  store.dbMeta[pageId] = { activeView, groupByColId: known ? kept : first_group_column(columns) };
  commit(store);
  return database_view(store, pageId);
}

function highest_order(
  items: readonly { pageId: string; sortOrder: number }[],
  pageId: string,
): number {
  let highest = -1;
  for (const item of items) if (item.pageId === pageId) highest = Math.max(highest, item.sortOrder);
  return highest;
}

export function upsert_db_column(
  store: BrowserWorkspaceStore,
  input: UpsertDbColumnInput,
): DbColumn {
  const known = input.id ? store.dbColumns.find((column) => column.id === input.id) : undefined;
  if (known !== undefined) {
    known.name = input.name;
    known.colType = input.colType;
    known.options = copy(input.options);
    if (typeof input.width === "number") known.width = input.width;
    if (typeof input.sortOrder === "number") known.sortOrder = input.sortOrder;
    commit(store);
    return copy(known);
  }
  const column: DbColumn = {
    id: input.id || new_id("col"),
    pageId: input.pageId,
    name: input.name,
    colType: input.colType,
    options: copy(input.options),
    width: typeof input.width === "number" ? input.width : 180,
    sortOrder:
      typeof input.sortOrder === "number"
        ? input.sortOrder
        : highest_order(store.dbColumns, input.pageId) + 1,
  };
  store.dbColumns.push(column);
  commit(store);
  return copy(column);
}

export function delete_db_column(store: BrowserWorkspaceStore, id: string): null {
  const column = store.dbColumns.find((entry) => entry.id === id);
  store.dbColumns = store.dbColumns.filter((entry) => entry.id !== id);
  if (column !== undefined) {
    for (const row of store.dbRows) if (row.pageId === column.pageId) delete row.cells[id];
    const meta = store.dbMeta[column.pageId];
    if (meta !== undefined && meta.groupByColId === id) {
      meta.groupByColId = first_group_column(page_columns(store, column.pageId));
    }
  }
  commit(store);
  return null;
}

export function upsert_db_row(store: BrowserWorkspaceStore, input: UpsertDbRowInput): DbRow {
  const now = now_iso();
  const known = input.id ? store.dbRows.find((row) => row.id === input.id) : undefined;
  if (known !== undefined) {
    known.cells = copy(input.cells);
    if ("linkedPageId" in input) known.linkedPageId = input.linkedPageId ?? null;
    if (typeof input.sortOrder === "number") known.sortOrder = input.sortOrder;
    known.updatedAt = now;
    commit(store);
    return copy(known);
  }
  const row: DbRow = {
    id: input.id || new_id("row"),
    pageId: input.pageId,
    cells: copy(input.cells),
    linkedPageId: input.linkedPageId ?? null,
    sortOrder:
      typeof input.sortOrder === "number"
        ? input.sortOrder
        : highest_order(store.dbRows, input.pageId) + 1,
    createdAt: now,
    updatedAt: now,
  };
  store.dbRows.push(row);
  commit(store);
  return copy(row);
}

export function delete_db_row(store: BrowserWorkspaceStore, id: string): null {
  store.dbRows = store.dbRows.filter((row) => row.id !== id);
  commit(store);
  return null;
}
