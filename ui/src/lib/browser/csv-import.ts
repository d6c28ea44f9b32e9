// A CSV table as a database page: columns typed from their values, one row per line.
import { clean_import_title } from "../../editor/markdown";
import type { DbColumn, SelectOption } from "../types";
import { ensure_browser_database, make_column, make_option, make_row } from "./database";
import type { BrowserWorkspaceStore } from "./workspace-store";

/** Lines of fields: quoted fields may hold commas and line breaks; blank lines are skipped. */
export function parse_csv(text: string): string[][] {
  const source = text.replace(/^\uFEFF/, "");
  const lines: string[][] = [];
  let fields: string[] = [];
  let field = "";
  let quoted = false;
  const end_field = () => {
    fields.push(field.trim());
    field = "";
  };
  const end_line = () => {
    end_field();
    if (fields.some((value) => value !== "")) lines.push(fields);
    fields = [];
  };
  for (let at = 0; at < source.length; at += 1) {
    const char = source[at];
    if (quoted) {
      if (char === '"' && source[at + 1] === '"') {
        field += '"';
        at += 1;
      } else if (char === '"') quoted = false;
      else field += char;
    } else if (char === '"') quoted = true;
    else if (char === ",") end_field();
    else if (char === "\n" || char === "\r") {
      if (char === "\r" && source[at + 1] === "\n") at += 1;
      end_line();
    } else field += char;
  }
  if (field !== "" || fields.length > 0) end_line();
  return lines;
}

const COLORS = ["blue", "green", "amber", "purple", "red", "gray"];
// i18n-keep: values read from a file.
const CHECKBOX_VALUES = new Set([
  "yes",
  "no",
  "true",
  "false",
  "checked",
  "unchecked",
  "1",
  "0",
  "是",
  "否",
]);
// i18n-keep: values read from a file.
const CHECKED_VALUES = new Set(["yes", "true", "checked", "1", "是"]);
const NUMBER = /^-?\d+(?:\.\d+)?$/;
const DATE = /^(?:\d{4}[-/]\d{1,2}[-/]\d{1,2}|[A-Z][a-z]{2,8}\s+\d{1,2},\s+\d{4})/;

function distinct(values: readonly string[]): string[] {
  return [...new Set(values)];
}

function options(labels: readonly string[]): SelectOption[] {
  return labels.map((label, index) => make_option(label, COLORS[index % COLORS.length] ?? "gray"));
}

function column_type(
  name: string,
  values: readonly string[],
): { colType: string; options: SelectOption[] } {
  const lower = name.trim().toLowerCase();
  if (lower === "status" || name.trim() === "状态") {
    const labels = distinct(values).slice(0, 15);
    return {
      colType: "status",
      options: options(
        labels.length > 0 ? labels : /* i18n-keep: stored options */ ["待处理", "进行中", "已完成"],
      ),
    };
  }
  if (values.length === 0) return { colType: "text", options: [] };
  if (values.every((value) => CHECKBOX_VALUES.has(value.toLowerCase())))
    return { colType: "checkbox", options: [] };
  if (values.every((value) => NUMBER.test(value))) return { colType: "number", options: [] };
  if (values.every((value) => DATE.test(value))) return { colType: "date", options: [] };
  if (values.every((value) => /^https?:\/\//.test(value))) return { colType: "url", options: [] };
  const labels = distinct(values);
  if (labels.length <= 12 && labels.every((label) => label.length <= 28)) {
    return { colType: "select", options: options(labels) };
  }
  return { colType: "text", options: [] };
}

function cell_value(column: DbColumn, value: string): unknown {
  switch (column.colType) {
    case "checkbox":
      return CHECKED_VALUES.has(value.toLowerCase());
    case "number":
      return value === "" ? "" : Number(value);
    case "status":
    case "select":
      return value === ""
        ? ""
        : (column.options.find((option) => option.label === value)?.id ?? value);
    default:
      return value;
  }
}

/** Fills the database page from the CSV text; no lines give the default database. */
export function import_csv_database(
  store: BrowserWorkspaceStore,
  pageId: string,
  text: string,
): void {
  const [header, ...lines] = parse_csv(text);
  if (header === undefined) {
    ensure_browser_database(store, pageId);
    return;
  }
  const columns = header.map((raw, index) => {
    const name = raw || `列 ${index + 1}`;
    if (index === 0) return make_column(pageId, name, "title", 240, 0);
    const values = lines.map((line) => line[index] ?? "").filter((value) => value !== "");
    const type = column_type(name, values);
    return make_column(pageId, name, type.colType, 170, index, type.options);
  });
  store.dbColumns.push(...columns);
  const group = columns.find(
    (column) => column.colType === "status" || column.colType === "select",
  );
  store.dbMeta[pageId] = { activeView: "table", groupByColId: group?.id ?? null };
  lines.forEach((line, order) => {
    const cells: Record<string, unknown> = {};
    columns.forEach((column, index) => {
      const value = line[index] ?? "";
      cells[column.id] = index === 0 ? clean_import_title(value) : cell_value(column, value);
    });
    store.dbRows.push(make_row(pageId, cells, order));
  });
}
