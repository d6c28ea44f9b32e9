// Day arithmetic for the calendar and the timeline. Days are "YYYY-MM-DD" texts counted as whole
// days since 1970-01-01, so no time zone or summer-time shift can move a record to another day.
import { read_date } from "./cells";

const DAY_MS = 86_400_000;

export function day_number(date: string): number {
  const [y, m, d] = date.split("-").map(Number);
  return Math.round(Date.UTC(y!, m! - 1, d) / DAY_MS);
}

export function day_text(day: number): string {
  return new Date(day * DAY_MS).toISOString().slice(0, 10);
}

/** Today in local time, as "YYYY-MM-DD". */
export function today_text(now = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

export function add_days(date: string, days: number): string {
  return day_text(day_number(date) + days);
}

/** Monday 0 … Sunday 6. */
function weekday(day: number): number {
  // 1970-01-01 was a Thursday.
  return (((day + 3) % 7) + 7) % 7;
}

export function is_weekend(date: string): boolean {
  return weekday(day_number(date)) >= 5;
}

export function is_monday(date: string): boolean {
  return weekday(day_number(date)) === 0;
}

/**
 * The weeks of a month, Monday first: from the Monday on or before the 1st, as many weeks as
 * the days before the 1st plus the month's days need. `month` is 1–12.
 */
export function month_weeks(year: number, month: number): string[][] {
  const first = Math.round(Date.UTC(year, month - 1, 1) / DAY_MS);
  const days = Math.round(Date.UTC(year, month, 1) / DAY_MS) - first;
  const lead = weekday(first);
  const weeks: string[][] = [];
  for (let w = 0; w < Math.ceil((lead + days) / 7); w += 1) {
    const week: string[] = [];
    for (let d = 0; d < 7; d += 1) week.push(day_text(first - lead + w * 7 + d));
    weeks.push(week);
  }
  return weeks;
}

export type TimelineZoom = "week" | "month";

export const ZOOMS = {
  week: { days: 28, dayPx: 44, step: 7, todayLead: 7, label: "按天" },
  month: { days: 84, dayPx: 18, step: 28, todayLead: 14, label: "按月" },
} as const;

/** The label of a timeline day header, or "" where the month zoom leaves it out. */
export function day_header(date: string, index: number, zoom: TimelineZoom): string {
  const [, m, d] = date.split("-").map(Number);
  const firstOfMonth = d === 1;
  if (index === 0 || firstOfMonth) return `${m}/${d}`;
  if (zoom === "week" || is_monday(date)) return String(d);
  return "";
}

export type TimelinePlace =
  | {
      kind: "bar";
      left: number;
      width: number;
      cutStart: boolean;
      cutEnd: boolean;
      start: string;
      end: string;
      days: number;
    }
  | { kind: "after"; start: string }
  | { kind: "before"; end: string };

/**
 * Where a record sits in a window of `days` days from `windowStart`: a bar, or a note that it
 * lies wholly after or before. An end before the start counts as the start.
 */
export function timeline_place(
  startValue: unknown,
  endValue: unknown,
  windowStart: string,
  days: number,
  dayPx: number,
): TimelinePlace | null {
  const start = read_date(startValue);
  if (start === null) return null;
  const endRead = read_date(endValue);
  const end = endRead !== null && endRead >= start ? endRead : start;
  const origin = day_number(windowStart);
  const from = day_number(start) - origin;
  const to = day_number(end) - origin;
  if (from > days - 1) return { kind: "after", start };
  if (to < 0) return { kind: "before", end };
  const left = Math.max(0, from);
  const right = Math.min(days - 1, to);
  return {
    kind: "bar",
    left: left * dayPx,
    width: Math.max(1, right - left + 1) * dayPx,
    cutStart: from < 0,
    cutEnd: to > days - 1,
    start,
    end,
    days: to - from + 1,
  };
}

const TIME_FORMAT = new Intl.DateTimeFormat("zh-CN", {
  year: "numeric",
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
  hour12: false,
});

/** A stored time stamp as year/month/day hour:minute; "-" when absent, the text when unreadable. */
export function format_time(stamp: string | null | undefined): string {
  if (stamp === null || stamp === undefined || stamp === "") return "-";
  const time = Date.parse(stamp);
  return Number.isNaN(time) ? stamp : TIME_FORMAT.format(time);
}
