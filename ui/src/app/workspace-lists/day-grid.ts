// Local dates of the daily notes and the six-week month grid of the calendar.

const WEEKDAY_NAMES = ["星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"];
export const GRID_DAYS = 42;

const two = (value: number) => String(value).padStart(2, "0");

/** "YYYY-MM-DD" of the local calendar day. */
export function date_key(date: Date): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

/** "<YYYY-MM-DD> <weekday>", the title of a daily note. */
export function daily_note_title(date: Date): string {
  return `${date_key(date)} ${WEEKDAY_NAMES[date.getDay()]}`;
}

/** 42 days from the Monday on or before the 1st of the month (month counted from 0). */
export function month_grid(year: number, month: number): Date[] {
  const offset = (new Date(year, month, 1).getDay() + 6) % 7;
  return Array.from({ length: GRID_DAYS }, (_, index) => new Date(year, month, 1 - offset + index));
}
