// Texts of the status bar and the palette: shortened paths and relative times.

/**
 * A path no longer than `limit` stays. A longer one keeps its own separator ("\\" only for a
 * path written with back-slashes alone): with at most two parts it keeps its first and last 18
 * characters around "..."; otherwise its first part, "/.../" and its last two parts.
 */
export function shorten_path(path: string, limit: number): string {
  if (path.length <= limit) return path;
  const separator = path.includes("\\") && !path.includes("/") ? "\\" : "/";
  const parts = path.split(/[\\/]/);
  const joined = parts.join(separator);
  if (parts.length <= 2) return `${joined.slice(0, 18)}...${joined.slice(-18)}`;
  return [parts[0], "...", ...parts.slice(-2)].join(separator);
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

function parse_time(value: string | null | undefined): number | null {
  if (value === null || value === undefined || value.trim() === "") return null;
  const time = Date.parse(value);
  return Number.isNaN(time) ? null : time;
}

const two = (value: number) => String(value).padStart(2, "0");

/** Status bar and sync times: "从未", "刚刚", minutes, hours, else month, day and time. */
export function format_relative_time(value: string | null | undefined, now = Date.now()): string {
  const time = parse_time(value);
  if (time === null) return "从未";
  const age = Math.max(0, now - time);
  if (age < MINUTE) return "刚刚";
  if (age < HOUR) return `${Math.floor(age / MINUTE)} 分钟前`;
  if (age < DAY) return `${Math.floor(age / HOUR)} 小时前`;
  const date = new Date(time);
  return `${date.getMonth() + 1}/${date.getDate()} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

export function local_date_text(date: Date): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

/** Palette result times: up to "昨天" and day counts, else the local date. */
export function palette_relative_time(value: string, now = Date.now()): string {
  const time = parse_time(value);
  if (time === null) return "";
  const age = Math.max(0, now - time);
  if (age < MINUTE) return "刚刚";
  if (age < HOUR) return `${Math.floor(age / MINUTE)} 分钟前`;
  if (age < DAY) return `${Math.floor(age / HOUR)} 小时前`;
  const days = Math.floor(age / DAY);
  if (days === 1) return "昨天";
  if (days < 30) return `${days} 天前`;
  return local_date_text(new Date(time));
}
