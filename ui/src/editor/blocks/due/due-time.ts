// Due times of to-dos: stored as local "YYYY-MM-DDTHH:mm" text, shown relative to today.

const DUE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2}))?$/;
const DEFAULT_HOUR = 9;
// i18n-keep: the Chinese date form; English builds its own.
const WEEKDAYS = ["周日", "周一", "周二", "周三", "周四", "周五", "周六"];
const DAY_MS = 86_400_000;
const FIVE_MINUTES_MS = 300_000;

/** The local time of a stored due text (09:00 when it has no time), or null when unreadable. */
export function parse_due(text: string): Date | null {
  const match = DUE_PATTERN.exec(text.trim());
  if (match === null) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const hour = match[4] === undefined ? DEFAULT_HOUR : Number(match[4]);
  const minute = match[5] === undefined ? 0 : Number(match[5]);
  const date = new Date(year, month - 1, day, hour, minute);
  // Rejects 2026-02-30 or 25:00, which Date would roll over silently.
  const exact =
    date.getFullYear() === year &&
    date.getMonth() === month - 1 &&
    date.getDate() === day &&
    date.getHours() === hour &&
    date.getMinutes() === minute;
  return exact ? date : null;
}

const two = (value: number) => String(value).padStart(2, "0");

/** The stored form: local "YYYY-MM-DDTHH:mm". */
export function format_due(date: Date): string {
  const day = `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
  return `${day}T${two(date.getHours())}:${two(date.getMinutes())}`;
}

function clock(date: Date): string {
  return `${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** Calendar days from `from` to `to`, counted on local dates so daylight saving cannot shift it. */
function days_between(from: Date, to: Date): number {
  const start = Date.UTC(from.getFullYear(), from.getMonth(), from.getDate());
  const end = Date.UTC(to.getFullYear(), to.getMonth(), to.getDate());
  return Math.round((end - start) / DAY_MS);
}

/** The chip's text; an unreadable stored value is shown as it is. */
export function due_text(value: string, now: Date, english = false): string {
  const due = parse_due(value);
  if (due === null) return value;
  const time = clock(due);
  const days = days_between(now, due);
  const near = english
    ? { 0: "Today", 1: "Tomorrow", [-1]: "Yesterday" }
    : { 0: "今天", 1: "明天", [-1]: "昨天" };
  const word = (near as Record<number, string>)[days];
  if (word !== undefined) return `${word} ${time}`;
  const sameYear = due.getFullYear() === now.getFullYear();
  if (english) {
    const options: Intl.DateTimeFormatOptions = sameYear
      ? { weekday: "short", month: "short", day: "numeric" }
      : { year: "numeric", month: "short", day: "numeric" };
    return `${due.toLocaleDateString("en-US", options)} ${time}`;
  }
  // i18n-keep: the Chinese date form.
  const monthDay = `${due.getMonth() + 1}月${due.getDate()}日`;
  // i18n-keep: the Chinese date form.
  return sameYear
    ? `${monthDay} ${WEEKDAYS[due.getDay()] ?? ""} ${time}`
    : `${due.getFullYear()}年${monthDay} ${time}`;
}

export function is_overdue(value: string, checked: boolean, now: Date): boolean {
  const due = parse_due(value);
  return !checked && due !== null && due.getTime() < now.getTime();
}

function at(base: Date, dayOffset: number, hour: number): Date {
  return new Date(base.getFullYear(), base.getMonth(), base.getDate() + dayOffset, hour, 0);
}

export interface DuePreset {
  label: string;
  value: string;
}

/** The picker's quick choices at `now`. */
export function due_presets(now: Date): DuePreset[] {
  const presets: DuePreset[] = [];
  const evening = at(now, 0, 18);
  if (evening.getTime() > now.getTime())
    presets.push({ label: "今天 18:00", value: format_due(evening) });
  const inAnHour = Math.ceil((now.getTime() + 3_600_000) / FIVE_MINUTES_MS) * FIVE_MINUTES_MS;
  presets.push({ label: "1 小时后", value: format_due(new Date(inAnHour)) });
  presets.push({ label: "明天 09:00", value: format_due(at(now, 1, DEFAULT_HOUR)) });
  // Monday is day 1; on a Monday the next one is a week away.
  const untilMonday = (8 - now.getDay()) % 7 || 7;
  presets.push({ label: "下周一 09:00", value: format_due(at(now, untilMonday, DEFAULT_HOUR)) });
  return presets;
}

/** What the picker's fields start with: the current due time, else tomorrow 09:00. */
export function initial_due_fields(
  value: string | undefined,
  now: Date,
): { date: string; time: string } {
  const due = value === undefined ? null : parse_due(value);
  const [date = "", time = ""] = format_due(due ?? at(now, 1, DEFAULT_HOUR)).split("T");
  return { date, time };
}

const FIELD_DATE = /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})$/;
const FIELD_TIME = /^(\d{1,2})[:：](\d{2})$/;

/** The time typed into the picker's date and time fields ("2026-3-9", "9:05"), or null. */
export function due_from_fields(date: string, time: string): Date | null {
  const day = FIELD_DATE.exec(date.trim());
  const clock_match = FIELD_TIME.exec(time.trim());
  if (day === null || clock_match === null) return null;
  const [, year = "", month = "", dayOfMonth = ""] = day;
  const [, hour = "", minute = ""] = clock_match;
  return parse_due(
    `${year}-${month.padStart(2, "0")}-${dayOfMonth.padStart(2, "0")}T${hour.padStart(2, "0")}:${minute}`,
  );
}
