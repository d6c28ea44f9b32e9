// The panel's copy of one database page and every change to it. Changes apply to the copy first
// and are sent afterwards; the copy is never reloaded over them. Row saves wait 240 ms after a
// keystroke (a final edit goes at once); a failed save keeps the row pending, so the next edit,
// flush, page change or close sends it again, and the failure is shown once until a save works.
// The panel's commands reach the back end one at a time, in the order they were made: over
// loopback two requests may arrive in either order, and a view or row sent before a column's
// delete must not be stored after it.
import { useEffect, useMemo, useRef, useState } from "react";
import type { ShowToast } from "../app/toast";
import { useLatest } from "../components/use-latest";
import type { PendingWork } from "../app/use-page-session";
import {
  delete_db_column,
  delete_db_row,
  get_database,
  update_database_view,
  upsert_db_column,
  upsert_db_row,
  type DbColumn,
  type DbRow,
  type SelectOption,
  type UpsertDbColumnInput,
  type UpsertDbRowInput,
} from "../lib/commands/database";
import { error_text } from "../lib/bridge";
import { InTurn, PageSaveQueue, SAVE_FAILED_MESSAGE } from "../lib/save-queue";
import type { Page } from "../lib/types";
import {
  default_options,
  group_after_delete,
  group_for_view,
  has_options,
  known_view,
  next_column_order,
  order_columns,
  unique_name,
  type ViewName,
} from "./columns";
import { cell_text } from "./cells";
import {
  column_options,
  new_option_color,
  option_reference,
  options_as_text,
  panel_id,
} from "./options";
import { order_rows } from "./selection";

export const ROW_SAVE_DELAY_MS = 240;

export interface DatabaseData {
  activeView: ViewName;
  groupByColId: string | null;
  columns: DbColumn[];
  rows: DbRow[];
}

export type LoadState =
  { kind: "loading" } | { kind: "failed"; message: string } | { kind: "ready"; data: DatabaseData };

export interface PanelHost {
  pageId: string;
  pages: readonly Page[];
  onOpenPage: (pageId: string) => void;
  /** Makes the page of a record; absent where records get no new pages (the split pane). */
  onCreateLinkedPage?: (title: string, databasePageId: string) => Promise<Page>;
  showToast?: ShowToast;
  registerFlush?: (name: string, work: PendingWork | null) => void;
}

function row_input(row: DbRow): UpsertDbRowInput {
  return {
    id: row.id,
    pageId: row.pageId,
    cells: row.cells,
    linkedPageId: row.linkedPageId,
    sortOrder: row.sortOrder,
  };
}

function column_input(column: DbColumn): UpsertDbColumnInput {
  return {
    id: column.id,
    pageId: column.pageId,
    name: column.name,
    colType: column.colType,
    options: column_options(column),
    width: column.width,
    sortOrder: column.sortOrder,
  };
}

/** The title of a record, "" when it has none. */
export function row_title(columns: readonly DbColumn[], row: DbRow): string {
  const title = columns.find((column) => column.colType === "title");
  const value = title === undefined ? undefined : row.cells[title.id];
  return cell_text(value);
}

// Pages not in the trash by id, one map per page list: a table render looks up every record.
const livePagesByList = new WeakMap<readonly Page[], Map<string, Page>>();

function live_pages_by_id(pages: readonly Page[]): Map<string, Page> {
  let byId = livePagesByList.get(pages);
  if (byId === undefined) {
    byId = new Map();
    for (const page of pages) if (!page.isTrashed && !byId.has(page.id)) byId.set(page.id, page);
    livePagesByList.set(pages, byId);
  }
  return byId;
}

/** The page a record links to, when it exists and is not in the trash. */
export function linked_page(pages: readonly Page[], row: DbRow): Page | null {
  if (row.linkedPageId === null) return null;
  return live_pages_by_id(pages).get(row.linkedPageId) ?? null;
}

export function useDatabase(host: PanelHost) {
  const { pageId } = host;
  const [state, setState] = useState<LoadState>({ kind: "loading" });
  const [attempt, setAttempt] = useState(0);
  const dataRef = useRef<DatabaseData | null>(null);
  const hostRef = useLatest(host);

  const [saving] = useState(() => {
    let failureShown = false;
    const failed = () => {
      if (failureShown) return;
      failureShown = true;
      hostRef.current.showToast?.(SAVE_FAILED_MESSAGE, 3600);
    };
    const saved = () => {
      failureShown = false;
    };
    const turns = new InTurn();
    const rows = new PageSaveQueue<UpsertDbRowInput>({
      delayMs: ROW_SAVE_DELAY_MS,
      write: async (_id, input) => {
        const stored = await upsert_db_row(input);
        update((data) => ({
          ...data,
          rows: data.rows.map((row) =>
            row.id === stored.id ? { ...row, updatedAt: stored.updatedAt } : row,
          ),
        }));
      },
      onSavingChange: () => {},
      onSaved: saved,
      onFailed: failed,
      turns,
    });
    const columns = new PageSaveQueue<UpsertDbColumnInput>({
      delayMs: 0,
      write: async (_id, input) => {
        const stored = await upsert_db_column(input);
        update((data) => ({
          ...data,
          columns: data.columns.map((column) => (column.id === stored.id ? stored : column)),
        }));
      },
      onSavingChange: () => {},
      onSaved: saved,
      onFailed: failed,
      turns,
    });
    return { rows, columns, failed, in_order: <T>(send: () => Promise<T>) => turns.run(send) };
  });

  function update(change: (data: DatabaseData) => DatabaseData) {
    const current = dataRef.current;
    if (current === null) return;
    const next = change(current);
    dataRef.current = next;
    setState({ kind: "ready", data: next });
  }

  useEffect(() => {
    let current = true;
    get_database(pageId).then(
      (view) => {
        if (!current) return;
        const data: DatabaseData = {
          activeView: known_view(view.activeView),
          groupByColId: view.groupByColId,
          columns: order_columns(view.columns),
          rows: order_rows(view.rows),
        };
        dataRef.current = data;
        setState({ kind: "ready", data });
      },
      (error: unknown) => {
        if (current) setState({ kind: "failed", message: error_text(error) });
      },
    );
    return () => {
      current = false;
    };
  }, [pageId, attempt]);

  useEffect(() => {
    const register = hostRef.current.registerFlush;
    const name = `database:${pageId}`;
    const flush = async () => {
      await saving.columns.flush();
      await saving.rows.flush();
    };
    register?.(name, {
      flush,
      pending: () => saving.rows.has_pending() || saving.columns.has_pending(),
    });
    return () => {
      register?.(name, null);
      void flush();
    };
  }, [pageId, saving, hostRef]);

  const actions = useMemo(() => {
    const data = () => dataRef.current!;
    const report = (error: unknown) => {
      void error;
      saving.failed();
    };

    const save_row = (row: DbRow, final: boolean) => {
      saving.rows.schedule(row.id, row_input(row));
      if (final) void saving.rows.flush();
    };

    const edit_row = (rowId: string, change: (row: DbRow) => DbRow, final: boolean) => {
      const index = data().rows.findIndex((row) => row.id === rowId);
      if (index < 0) return;
      const edited = { ...change(data().rows[index]!), updatedAt: new Date().toISOString() };
      update((current) => {
        const rows = [...current.rows];
        rows[index] = edited;
        return { ...current, rows };
      });
      save_row(edited, final);
    };

    const save_column = (column: DbColumn) => {
      update((current) => ({
        ...current,
        columns: current.columns.map((other) => (other.id === column.id ? column : other)),
      }));
      saving.columns.schedule(column.id, column_input(column));
      void saving.columns.flush();
    };

    const set_view = (activeView: ViewName, groupByColId: string | null) => {
      update((current) => ({ ...current, activeView, groupByColId }));
      void saving
        .in_order(() => update_database_view(pageId, activeView, groupByColId))
        .catch(report);
    };

    const create_column = async (
      name: string,
      colType: string,
      extra: { width?: number; options?: SelectOption[] } = {},
    ): Promise<DbColumn | null> => {
      const columns = data().columns;
      try {
        const column = await saving.in_order(() =>
          upsert_db_column({
            pageId,
            name,
            colType,
            options: extra.options ?? default_options(colType),
            width: extra.width ?? (colType === "checkbox" ? 110 : 180),
            sortOrder: next_column_order(columns),
          }),
        );
        update((current) => ({ ...current, columns: order_columns([...current.columns, column]) }));
        return column;
      } catch (error) {
        report(error);
        return null;
      }
    };

    /** A status or date column made from a view becomes the view's group column. */
    const create_view_column = async (colType: "status" | "date") => {
      const base = colType === "status" ? "状态" : "日期";
      const column = await create_column(unique_name(data().columns, base), colType, {
        width: colType === "status" ? 150 : 140,
      });
      if (column !== null) set_view(data().activeView, column.id);
    };

    const create_row = async (cells: Record<string, unknown> = {}): Promise<DbRow | null> => {
      const { rows, columns } = data();
      const filled = { ...cells };
      const status = columns.find(
        (column) => column.colType === "status" && column_options(column).length > 0,
      );
      if (status !== undefined && !(status.id in filled)) {
        filled[status.id] = column_options(status)[0]!.id;
      }
      try {
        const row = await saving.in_order(() =>
          upsert_db_row({
            pageId,
            cells: filled,
            linkedPageId: null,
            sortOrder: rows.length === 0 ? 0 : Math.max(...rows.map((r) => r.sortOrder)) + 1,
          }),
        );
        update((current) => ({ ...current, rows: [...current.rows, row] }));
        return row;
      } catch (error) {
        report(error);
        return null;
      }
    };

    return {
      edit_cell(rowId: string, colId: string, value: unknown, final: boolean) {
        edit_row(rowId, (row) => ({ ...row, cells: { ...row.cells, [colId]: value } }), final);
      },
      create_row,
      delete_row(rowId: string) {
        saving.rows.forget(rowId);
        update((current) => ({ ...current, rows: current.rows.filter((row) => row.id !== rowId) }));
        void saving.in_order(() => delete_db_row(rowId)).catch(report);
      },
      async open_row_page(rowId: string) {
        const row = data().rows.find((candidate) => candidate.id === rowId);
        if (row === undefined) return;
        const { pages, onOpenPage, onCreateLinkedPage } = hostRef.current;
        const linked = row.linkedPageId;
        if (linked !== null && (pages.length === 0 || linked_page(pages, row) !== null)) {
          save_row(row, true);
          onOpenPage(linked);
          return;
        }
        if (onCreateLinkedPage === undefined) {
          if (linked !== null) onOpenPage(linked);
          return;
        }
        try {
          const title = row_title(data().columns, row).trim() || "未命名记录";
          const page = await onCreateLinkedPage(title, pageId);
          edit_row(rowId, (current) => ({ ...current, linkedPageId: page.id }), true);
          await saving.rows.flush();
          onOpenPage(page.id);
        } catch (error) {
          report(error);
        }
      },
      save_column,
      /** Appends an option to the column, saves it and returns it. */
      add_option(column: DbColumn, label: string, prefix: "opt" | "tag"): SelectOption {
        const options = column_options(column);
        const option = { id: panel_id(prefix), label, color: new_option_color(options.length) };
        save_column({ ...column, options: [...options, option] });
        return option;
      },
      /** What a cell of the column stores for the option. */
      reference(column: DbColumn, option: SelectOption): string {
        return option_reference(column, data().rows, option);
      },
      create_column,
      create_view_column,
      change_type(column: DbColumn, colType: string) {
        const options =
          has_options(colType) && column_options(column).length === 0
            ? default_options(colType)
            : column_options(column);
        // As text or numbers the cells show the options' labels, not the ids they name them by.
        if (has_options(column.colType) && !has_options(colType)) {
          for (const row of data().rows) {
            const value = row.cells[column.id];
            const text = options_as_text(column, value);
            if (value === undefined || value === null || text === value) continue;
            edit_row(
              row.id,
              (now) => ({ ...now, cells: { ...now.cells, [column.id]: text } }),
              true,
            );
          }
        }
        save_column({ ...column, colType, options });
      },
      delete_column(colId: string) {
        saving.columns.forget(colId);
        const current = data();
        const groupByColId = group_after_delete(current.columns, current.groupByColId, colId);
        update((now) => ({
          ...now,
          groupByColId,
          columns: now.columns.filter((column) => column.id !== colId),
          rows: now.rows.map((row) => {
            if (!(colId in row.cells)) return row;
            const cells = { ...row.cells };
            delete cells[colId];
            return { ...row, cells };
          }),
        }));
        void saving.in_order(() => delete_db_column(colId)).catch(report);
      },
      switch_view(view: ViewName) {
        const current = data();
        set_view(view, group_for_view(view, current.columns, current.groupByColId));
      },
      set_group(colId: string) {
        set_view(data().activeView, colId);
      },
      retry() {
        setState({ kind: "loading" });
        setAttempt((n) => n + 1);
      },
    };
    // The actions read the latest data through refs, so they are made once per page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pageId, saving]);

  return { state, actions };
}

export type DatabaseActions = ReturnType<typeof useDatabase>["actions"];
