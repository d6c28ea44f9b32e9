// Small columns and records for the rule tables.
import type { DbColumn, DbRow, SelectOption } from "../lib/commands/database";

export function column(colType: string, options: SelectOption[] = [], id = colType): DbColumn {
  return { id, pageId: "db", name: id, colType, options, width: 180, sortOrder: 0 };
}

export function row(cells: Record<string, unknown>, id = "r", sortOrder = 0): DbRow {
  return {
    id,
    pageId: "db",
    cells,
    linkedPageId: null,
    sortOrder,
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
  };
}

export const STATUS_OPTIONS: SelectOption[] = [
  { id: "status_todo", label: "待开始", color: "gray" },
  { id: "status_doing", label: "进行中", color: "blue" },
  { id: "status_done", label: "已完成", color: "green" },
];
