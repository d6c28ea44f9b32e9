// Options of status, select and multi-select columns: how a cell value finds its option, the
// colours, and which form (id or label) a column's cells use when an option is written.
import type { DbColumn, DbRow, SelectOption } from "../lib/commands/database";
import { cell_text, read_list } from "./cells";

export const OPTION_COLORS = [
  { key: "gray", name: "灰色", dot: "#8b8a86" },
  { key: "brown", name: "棕色", dot: "#9f6b53" },
  { key: "orange", name: "橙色", dot: "#d9730d" },
  { key: "amber", name: "琥珀", dot: "#cb912f" },
  { key: "green", name: "绿色", dot: "#448361" },
  { key: "teal", name: "青色", dot: "#2d8c8a" },
  { key: "blue", name: "蓝色", dot: "#337ea9" },
  { key: "indigo", name: "靛蓝", dot: "#5266bc" },
  { key: "purple", name: "紫色", dot: "#9065b0" },
  { key: "pink", name: "粉色", dot: "#c14c8a" },
  { key: "red", name: "红色", dot: "#d44c47" },
] as const;

export type ColorKey = (typeof OPTION_COLORS)[number]["key"];

const COLOR_KEYS = new Set<string>(OPTION_COLORS.map((color) => color.key));
const COLOR_ALIASES: Record<string, ColorKey> = {
  yellow: "amber",
  gold: "amber",
  default: "gray",
  slate: "gray",
  neutral: "gray",
  violet: "purple",
  cyan: "teal",
  emerald: "teal",
  mint: "teal",
  rose: "red",
  crimson: "red",
  sky: "blue",
};

export function normalize_color(color: unknown): ColorKey {
  if (typeof color !== "string") return "gray";
  const key = color.trim().toLowerCase();
  if (COLOR_KEYS.has(key)) return key as ColorKey;
  return COLOR_ALIASES[key] ?? "gray";
}

const NEW_OPTION_CYCLE: readonly ColorKey[] = [
  "blue",
  "green",
  "amber",
  "purple",
  "red",
  "teal",
  "orange",
  "pink",
  "indigo",
  "brown",
  "gray",
];

/** The colour of the next option of a column that has `count` options. */
export function new_option_color(count: number): ColorKey {
  return NEW_OPTION_CYCLE[count % NEW_OPTION_CYCLE.length]!;
}

/** Ids made here: "<prefix>_<ms in base 36>_<five random base-36 characters>". */
export function panel_id(
  prefix: "flt" | "srt" | "opt" | "tag",
  now = Date.now(),
  random = Math.random,
): string {
  let tail = "";
  for (let i = 0; i < 5; i += 1) tail += Math.floor(random() * 36).toString(36);
  return `${prefix}_${now.toString(36)}_${tail}`;
}

/** The options a column holds; anything but a list of complete options reads as none. */
export function column_options(column: Pick<DbColumn, "options">): SelectOption[] {
  const options: unknown = column.options;
  if (!Array.isArray(options)) return [];
  return options.filter(
    (option): option is SelectOption =>
      typeof option === "object" &&
      option !== null &&
      typeof (option as SelectOption).id === "string" &&
      typeof (option as SelectOption).label === "string",
  );
}

/**
 * The option a reference names: exact id or label first, then ignoring case; with `loose`, text
 * that names no option stands for itself in gray.
 */
export function resolve_option(
  options: readonly SelectOption[],
  value: unknown,
  loose: boolean,
): SelectOption | null {
  const text = cell_text(value).trim();
  if (text === "") return null;
  const exact = options.find((option) => option.id === text || option.label === text);
  if (exact !== undefined) return exact;
  const lower = text.toLowerCase();
  const folded = options.find(
    (option) => option.id.toLowerCase() === lower || option.label.toLowerCase() === lower,
  );
  if (folded !== undefined) return folded;
  return loose ? { id: text, label: text, color: "gray" } : null;
}

/** The options of a multi-select value, each once. */
export function resolve_options(
  options: readonly SelectOption[],
  value: unknown,
  loose: boolean,
): SelectOption[] {
  const seen = new Set<string>();
  const found: SelectOption[] = [];
  for (const item of read_list(value)) {
    const option = resolve_option(options, item, loose);
    if (option === null || seen.has(option.id)) continue;
    seen.add(option.id);
    found.push(option);
  }
  return found;
}

/**
 * Whether the column's cells name options by label: the first record whose cell names an option
 * decides, so data imported with labels keeps labels. Without one, ids are written.
 */
export function writes_labels(column: DbColumn, rows: readonly DbRow[]): boolean {
  const options = column_options(column);
  for (const row of rows) {
    const value = row.cells[column.id];
    const text = Array.isArray(value)
      ? value.length > 0
        ? cell_text(value[0]).trim()
        : ""
      : typeof value === "string"
        ? value.trim()
        : "";
    if (text === "") continue;
    if (options.some((option) => option.label === text && option.id !== text)) return true;
    if (options.some((option) => option.id === text)) return false;
  }
  return false;
}

/** What a cell of this column stores to name the option. */
export function option_reference(
  column: DbColumn,
  rows: readonly DbRow[],
  option: SelectOption,
): string {
  return writes_labels(column, rows) ? option.label : option.id;
}

/**
 * A cell of an option column as the text its options show, their labels joined by ", ": what the
 * cell keeps when the column becomes text or number (it names options by id, which mean nothing
 * there). A value no option names stays as it reads.
 */
export function options_as_text(column: DbColumn, value: unknown): string {
  const multi = column.colType === "multi_select";
  const items = multi ? read_list(value) : [cell_text(value).trim()];
  return items
    .map((item) => resolve_option(column_options(column), item, true)?.label ?? "")
    .filter((label) => label !== "")
    .join(", ");
}
