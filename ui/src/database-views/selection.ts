// Which records a view shows and in what order: the search, the filter rules (all must pass) and
// the sort rules (the first that tells two records apart decides; empties always last).
import type { DbColumn, DbRow } from "../lib/commands/database";
import { cell_text, is_checked, is_empty, parse_number, read_date } from "./cells";
import { column_options, resolve_option, resolve_options } from "./options";

export const FILTER_OPERATORS = [
  { operator: "contains", label: "包含", takesValue: true },
  { operator: "equals", label: "等于", takesValue: true },
  { operator: "is_empty", label: "为空", takesValue: false },
  { operator: "is_not_empty", label: "不为空", takesValue: false },
  { operator: "checked", label: "已勾选", takesValue: false },
  { operator: "unchecked", label: "未勾选", takesValue: false },
] as const;

export type FilterOperator = (typeof FILTER_OPERATORS)[number]["operator"];

export interface FilterRule {
  id: string;
  colId: string;
  operator: FilterOperator;
  value: string;
}

export interface SortRule {
  id: string;
  colId: string;
  direction: "asc" | "desc";
}

export function takes_value(operator: FilterOperator): boolean {
  return FILTER_OPERATORS.find((entry) => entry.operator === operator)?.takesValue ?? false;
}

/** The text a search or a "contains" rule looks in. */
export function searchable_text(column: DbColumn, value: unknown): string {
  switch (column.colType) {
    case "status":
    case "select": {
      const option = resolve_option(column_options(column), value, true);
      return option === null ? cell_text(value) : `${option.label} ${option.id}`;
    }
    case "multi_select":
      return resolve_options(column_options(column), value, true)
        .map((option) => `${option.label} ${option.id}`)
        .join(" ");
    case "checkbox":
      // i18n-keep: words a search matches, never shown.
      return is_checked(value) ? "true checked 已勾选 是" : "false unchecked 未勾选 否";
    default:
      return cell_text(value);
  }
}

function equals(column: DbColumn, value: unknown, wanted: string): boolean {
  const lower = wanted.trim().toLowerCase();
  const names = (option: { id: string; label: string }) =>
    option.id.toLowerCase() === lower || option.label.toLowerCase() === lower;
  switch (column.colType) {
    case "status":
    case "select": {
      const option = resolve_option(column_options(column), value, true);
      return option !== null && names(option);
    }
    case "multi_select":
      return resolve_options(column_options(column), value, true).some(names);
    case "number": {
      const cell = parse_number(value);
      const target = parse_number(wanted);
      if (cell !== null && target !== null) return cell === target;
      break;
    }
  }
  return cell_text(value).trim().toLowerCase() === lower;
}

export function passes(rule: FilterRule, column: DbColumn | undefined, row: DbRow): boolean {
  if (column === undefined) return true;
  const value = row.cells[column.id];
  switch (rule.operator) {
    case "checked":
      return is_checked(value);
    case "unchecked":
      return !is_checked(value);
    case "is_empty":
      return is_empty(column, value);
    case "is_not_empty":
      return !is_empty(column, value);
    case "contains": {
      const wanted = rule.value.trim().toLowerCase();
      return wanted === "" || searchable_text(column, value).toLowerCase().includes(wanted);
    }
    case "equals":
      return rule.value.trim() === "" || equals(column, value, rule.value);
  }
  return true;
}

const COLLATOR = new Intl.Collator("zh-CN", { numeric: true, sensitivity: "base" });

/** Orders two non-empty cells of the column, ascending. */
function compare_values(column: DbColumn, a: unknown, b: unknown): number {
  switch (column.colType) {
    case "checkbox":
      return Number(is_checked(a)) - Number(is_checked(b));
    case "number":
      return (parse_number(a) ?? 0) - (parse_number(b) ?? 0);
    case "date": {
      const left = Date.parse(read_date(a) ?? "");
      const right = Date.parse(read_date(b) ?? "");
      if (!Number.isNaN(left) && !Number.isNaN(right)) return left - right;
      return COLLATOR.compare(cell_text(a), cell_text(b));
    }
    case "status":
    case "select": {
      const options = column_options(column);
      const left = resolve_option(options, a, true);
      const right = resolve_option(options, b, true);
      const i = left === null ? -1 : options.indexOf(left);
      const j = right === null ? -1 : options.indexOf(right);
      if (i >= 0 && j >= 0 && i !== j) return i - j;
      return COLLATOR.compare(left?.label ?? cell_text(a), right?.label ?? cell_text(b));
    }
    case "multi_select": {
      const labels = (value: unknown) =>
        resolve_options(column_options(column), value, true)
          .map((option) => option.label)
          .join(", ");
      return COLLATOR.compare(labels(a), labels(b));
    }
    default:
      return COLLATOR.compare(cell_text(a), cell_text(b));
  }
}

/** One sort rule's verdict on two records: empties last whatever the direction. */
export function compare_by(rule: SortRule, column: DbColumn, a: DbRow, b: DbRow): number {
  const left = a.cells[column.id];
  const right = b.cells[column.id];
  if (column.colType !== "checkbox") {
    const emptyLeft = is_empty(column, left);
    const emptyRight = is_empty(column, right);
    if (emptyLeft || emptyRight) return Number(emptyLeft) - Number(emptyRight);
  }
  const order = compare_values(column, left, right);
  return rule.direction === "desc" ? -order : order;
}

export interface Selection {
  query: string;
  filters: readonly FilterRule[];
  sorts: readonly SortRule[];
}

/** The records the views show, in their order. `rows` come in stored order. */
export function select_rows(
  rows: readonly DbRow[],
  columns: readonly DbColumn[],
  { query, filters, sorts }: Selection,
): readonly DbRow[] {
  const byId = new Map(columns.map((column) => [column.id, column]));
  const wanted = query.trim().toLowerCase();
  let shown: readonly DbRow[] = rows;
  if (wanted !== "" || filters.length > 0) {
    shown = rows.filter(
      (row) =>
        (wanted === "" ||
          columns.some((column) =>
            searchable_text(column, row.cells[column.id]).toLowerCase().includes(wanted),
          )) &&
        filters.every((rule) => passes(rule, byId.get(rule.colId), row)),
    );
  }
  const rules = sorts.flatMap((rule) => {
    const column = byId.get(rule.colId);
    return column === undefined ? [] : [{ rule, column }];
  });
  if (rules.length === 0) return shown;
  // Array sort is stable, so records tied by every rule keep their stored order.
  return [...shown].sort((a, b) => {
    for (const { rule, column } of rules) {
      const order = compare_by(rule, column, a, b);
      if (order !== 0) return order;
    }
    return 0;
  });
}

/** Records in stored order: by position, ties by creation. */
export function order_rows(rows: readonly DbRow[]): DbRow[] {
  return [...rows].sort(
    (a, b) =>
      a.sortOrder - b.sortOrder ||
      (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0),
  );
}
