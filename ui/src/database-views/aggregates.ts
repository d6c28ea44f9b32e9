// The footer's figures over the records a view shows.
import type { DbColumn, DbRow } from "../lib/commands/database";
import { is_checked, is_empty, parse_number } from "./cells";
import { column_options, resolve_option } from "./options";

export const AGGREGATES = [
  { kind: "none", label: "不计算", numbersOnly: false },
  { kind: "count", label: "计数 (总行数)", numbersOnly: false },
  { kind: "filled", label: "已填写数量", numbersOnly: false },
  { kind: "empty", label: "未填写数量", numbersOnly: false },
  { kind: "percent_done", label: "已完成 %", numbersOnly: false },
  { kind: "sum", label: "求和 (Sum)", numbersOnly: true },
  { kind: "avg", label: "平均值 (Avg)", numbersOnly: true },
] as const;

export type AggregateKind = (typeof AGGREGATES)[number]["kind"];

export function aggregates_for(column: DbColumn) {
  return AGGREGATES.filter((entry) => !entry.numbersOnly || column.colType === "number");
}

export function default_aggregate(colType: string): AggregateKind {
  if (colType === "title") return "count";
  if (colType === "checkbox" || colType === "status") return "percent_done";
  if (colType === "number") return "sum";
  return "none";
}

const DONE_WORDS = ["done", "complete", "shipped", "已完成", "完成", "已上线", "已发布"];

export function counts_as_done(column: DbColumn, value: unknown): boolean {
  if (column.colType === "checkbox") return is_checked(value);
  if (column.colType === "status" || column.colType === "select") {
    const option = resolve_option(column_options(column), value, false);
    if (option === null) return false;
    const names = `${option.id}\n${option.label}`.toLowerCase();
    return DONE_WORDS.some((word) => names.includes(word));
  }
  return !is_empty(column, value);
}

/** Integers as they are; otherwise two decimals without trailing zeros. */
export function format_figure(value: number): string {
  if (Number.isInteger(value)) return String(value);
  const text = value.toFixed(2).replace(/\.?0+$/, "");
  return text === "-0" ? "0" : text;
}

export function aggregate(
  kind: AggregateKind,
  column: DbColumn,
  rows: readonly DbRow[],
): { label: string; value: string } | null {
  const values = rows.map((row) => row.cells[column.id]);
  const numbers = () =>
    values.flatMap((value) => {
      const number = parse_number(value);
      return number === null ? [] : [number];
    });
  switch (kind) {
    case "none":
      return null;
    case "count":
      return { label: "计数", value: String(rows.length) };
    case "filled":
      return { label: "已填写", value: String(values.filter((v) => !is_empty(column, v)).length) };
    case "empty":
      return { label: "未填写", value: String(values.filter((v) => is_empty(column, v)).length) };
    case "percent_done": {
      if (rows.length === 0) return { label: "已完成", value: "0%" };
      const done = values.filter((value) => counts_as_done(column, value)).length;
      return { label: "已完成", value: `${Math.round((done / rows.length) * 100)}%` };
    }
    case "sum":
      return { label: "求和", value: format_figure(numbers().reduce((a, b) => a + b, 0)) };
    case "avg": {
      const found = numbers();
      const value = found.length === 0 ? 0 : found.reduce((a, b) => a + b, 0) / found.length;
      return { label: "平均值", value: format_figure(value) };
    }
  }
}
