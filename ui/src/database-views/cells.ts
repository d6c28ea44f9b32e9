// How a cell's stored JSON value reads: as text, as a checkbox, a date or a number, whether it
// counts as empty. Cells hold whatever was stored (imports, older versions, other programs), so
// every reader takes any JSON value and never throws.
import type { DbColumn } from "../lib/commands/database";
import { openable_url } from "../lib/external-link";

/** Any JSON value as text: objects and lists as their JSON. */
export function cell_text(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") {
    return String(value);
  }
  try {
    return JSON.stringify(value) ?? "";
  } catch {
    return "";
  }
}

export function is_checked(value: unknown): boolean {
  return value === true || value === 1 || value === "true" || value === "1";
}

/** The leading "YYYY-MM-DD" of a text, or null. */
export function read_date(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const match = /^\d{4}-\d{2}-\d{2}/.exec(value.trim());
  return match === null ? null : match[0];
}

/** "YYYY/MM/DD" for a dated text, else the text itself. */
export function display_date(value: unknown): string {
  const date = read_date(value);
  return date === null ? cell_text(value) : date.replaceAll("-", "/");
}

/** The number a cell or typed value holds, or null when it is blank or not a number. */
export function parse_number(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string" || value.trim() === "") return null;
  const number = Number(value.trim());
  return Number.isFinite(number) ? number : null;
}

/** What a number field accepts while typing. */
export const NUMBER_INPUT = /^-?\d*\.?\d*$/;

/** A multi-select value as its trimmed, non-empty items: a JSON list, or a text split at commas. */
export function read_list(value: unknown): string[] {
  const items = Array.isArray(value) ? value.map(cell_text) : cell_text(value).split(",");
  return items.map((item) => item.trim()).filter((item) => item !== "");
}

export function is_empty(column: Pick<DbColumn, "colType">, value: unknown): boolean {
  if (column.colType === "checkbox") return !is_checked(value);
  if (value === null || value === undefined) return true;
  if (column.colType === "multi_select") return read_list(value).length === 0;
  if (column.colType === "number") return parse_number(value) === null;
  return cell_text(value).trim() === "";
}

/**
 * The address a link cell opens, or null: text without a scheme gets "https://" in front, and
 * only web and mail addresses open at all.
 */
export function link_target(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  return openable_url(/^[a-z][a-z0-9+.-]*:/i.test(trimmed) ? trimmed : `https://${trimmed}`);
}
