// Column types, their defaults, the column order used everywhere, and which column the board,
// calendar and timeline use.
import type { DbColumn, SelectOption } from "../lib/commands/database";

export interface ColumnType {
  type: string;
  label: string;
  defaultName: string;
  creatable: boolean;
}

export const COLUMN_TYPES: readonly ColumnType[] = [
  { type: "title", label: "标题 (Title)", defaultName: "名称", creatable: false },
  { type: "status", label: "状态 (Status)", defaultName: "状态", creatable: true },
  { type: "select", label: "单选 (Select)", defaultName: "分类", creatable: true },
  { type: "multi_select", label: "多选 (Multi-select)", defaultName: "标签", creatable: true },
  { type: "date", label: "日期 (Date)", defaultName: "截止日期", creatable: true },
  { type: "checkbox", label: "复选框 (Checkbox)", defaultName: "已完成", creatable: true },
  { type: "number", label: "数字 (Number)", defaultName: "数值", creatable: true },
  { type: "url", label: "链接 (URL)", defaultName: "链接", creatable: true },
  { type: "text", label: "文本 (Text)", defaultName: "备注", creatable: true },
];

export const CREATABLE_TYPES = COLUMN_TYPES.filter((type) => type.creatable);

const DEFAULT_OPTIONS: Record<string, readonly SelectOption[]> = {
  status: [
    { id: "status_todo", label: "待开始", color: "gray" },
    { id: "status_doing", label: "进行中", color: "blue" },
    { id: "status_done", label: "已完成", color: "green" },
  ],
  select: [
    { id: "opt_p0", label: "P0 紧急", color: "red" },
    { id: "opt_p1", label: "P1 重要", color: "amber" },
    { id: "opt_p2", label: "P2 常规", color: "blue" },
  ],
  multi_select: [
    { id: "tag_product", label: "产品", color: "purple" },
    { id: "tag_eng", label: "研发", color: "blue" },
    { id: "tag_design", label: "设计", color: "pink" },
  ],
};

export function default_options(colType: string): SelectOption[] {
  return (DEFAULT_OPTIONS[colType] ?? []).map((option) => ({ ...option }));
}

export function has_options(colType: string): boolean {
  return colType === "status" || colType === "select" || colType === "multi_select";
}

export function is_group_type(colType: string): boolean {
  return colType === "status" || colType === "select";
}

/** Title first, then by position; ties keep the stored order. */
export function order_columns(columns: readonly DbColumn[]): DbColumn[] {
  return [...columns].sort(
    (a, b) =>
      Number(b.colType === "title") - Number(a.colType === "title") || a.sortOrder - b.sortOrder,
  );
}

export const DEFAULT_WIDTH = 180;
export const MIN_WIDTH = 96;
export const MAX_WIDTH = 620;

export function shown_width(column: Pick<DbColumn, "width">): number {
  return column.width > 0 ? column.width : DEFAULT_WIDTH;
}

export function clamp_width(width: number): number {
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, Math.round(width)));
}

/** `base`, or `base` with " 2", " 3" … appended until no column has the name. */
export function unique_name(columns: readonly DbColumn[], base: string): string {
  const taken = new Set(columns.map((column) => column.name));
  if (!taken.has(base)) return base;
  let n = 2;
  while (taken.has(`${base} ${n}`)) n += 1;
  return `${base} ${n}`;
}

/** The position after the last column (at least 1). */
export function next_column_order(columns: readonly DbColumn[]): number {
  return Math.max(0, ...columns.map((column) => column.sortOrder)) + 1;
}

/** The board's column: the group column when it can group, else the first one that can. */
export function board_column(
  columns: readonly DbColumn[],
  groupByColId: string | null,
): DbColumn | null {
  const chosen = columns.find((column) => column.id === groupByColId);
  if (chosen !== undefined && is_group_type(chosen.colType)) return chosen;
  return columns.find((column) => is_group_type(column.colType)) ?? null;
}

/** The calendar's date and the timeline's start column. */
export function date_column(
  columns: readonly DbColumn[],
  groupByColId: string | null,
): DbColumn | null {
  const chosen = columns.find((column) => column.id === groupByColId);
  if (chosen !== undefined && chosen.colType === "date") return chosen;
  return columns.find((column) => column.colType === "date") ?? null;
}

export const VIEWS = [
  { view: "table", label: "表格视图" },
  { view: "board", label: "看板视图" },
  { view: "gallery", label: "画廊视图" },
  { view: "calendar", label: "日历视图" },
  { view: "timeline", label: "时间线" },
] as const;

export type ViewName = (typeof VIEWS)[number]["view"];

export function known_view(view: string): ViewName {
  return VIEWS.some((entry) => entry.view === view) ? (view as ViewName) : "table";
}

/** The group column after switching to `view`. */
export function group_for_view(
  view: ViewName,
  columns: readonly DbColumn[],
  groupByColId: string | null,
): string | null {
  if (view === "board") return board_column(columns, groupByColId)?.id ?? null;
  if (view === "calendar" || view === "timeline") {
    return date_column(columns, groupByColId)?.id ?? null;
  }
  return groupByColId;
}

/** The group column after `removed` is deleted. */
export function group_after_delete(
  columns: readonly DbColumn[],
  groupByColId: string | null,
  removed: string,
): string | null {
  if (groupByColId !== removed) return groupByColId;
  return (
    columns.find((column) => column.id !== removed && is_group_type(column.colType))?.id ?? null
  );
}
