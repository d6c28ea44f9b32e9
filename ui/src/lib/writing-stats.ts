// Words written per day. Only typing counts: a shrinking text or a jump of more than 300 words
// (a paste) is remembered but not added.
import { local_date_text } from "./status-text";

export type DailyWords = Record<string, number>;

export const DAILY_WORDS_KEY = "quirlo.writing.daily";
export const KEPT_DAYS = 370;
const LARGEST_TYPED_GROWTH = 300;

export interface CounterState {
  key: string | null;
  words: number;
}

/** The words to add for a new count, and the state to remember. */
export function count_growth(
  last: CounterState | null,
  key: string | null,
  words: number,
): { added: number; next: CounterState } {
  const next = { key, words };
  if (last === null || key === null || last.key !== key) return { added: 0, next };
  const growth = words - last.words;
  const added = growth >= 1 && growth <= LARGEST_TYPED_GROWTH ? growth : 0;
  return { added, next };
}

/** The map with `added` words on `date`, keeping the latest KEPT_DAYS dates. */
export function add_words(daily: DailyWords, date: string, added: number): DailyWords {
  const merged = { ...daily, [date]: (daily[date] ?? 0) + added };
  const dates = Object.keys(merged).sort().slice(-KEPT_DAYS);
  return Object.fromEntries(dates.map((day) => [day, merged[day] ?? 0]));
}

function shift_days(date: Date, days: number): Date {
  const shifted = new Date(date);
  shifted.setDate(shifted.getDate() + days);
  return shifted;
}

/** Consecutive days with words, counted back from today (from yesterday when today is empty). */
export function writing_streak(daily: DailyWords, today: Date): number {
  let day = (daily[local_date_text(today)] ?? 0) > 0 ? today : shift_days(today, -1);
  let streak = 0;
  while ((daily[local_date_text(day)] ?? 0) > 0) {
    streak += 1;
    day = shift_days(day, -1);
  }
  return streak;
}

/** Words of today and the six days before. */
export function last_seven_days(daily: DailyWords, today: Date): number {
  let total = 0;
  for (let back = 0; back < 7; back += 1)
    total += daily[local_date_text(shift_days(today, -back))] ?? 0;
  return total;
}

export function heat_level(words: number): number {
  if (words <= 0) return 0;
  if (words < 200) return 1;
  if (words < 600) return 2;
  if (words < 1500) return 3;
  return 4;
}

export interface HeatCell {
  date: string;
  words: number;
  /** Days after today are drawn blank. */
  future: boolean;
}

/** 18 columns of 7 days, Monday first, the last column being the current week. */
export function heat_map(daily: DailyWords, today: Date): HeatCell[][] {
  const mondayOffset = (today.getDay() + 6) % 7;
  const firstMonday = shift_days(today, -mondayOffset - 17 * 7);
  const columns: HeatCell[][] = [];
  for (let column = 0; column < 18; column += 1) {
    const cells: HeatCell[] = [];
    for (let row = 0; row < 7; row += 1) {
      const day = shift_days(firstMonday, column * 7 + row);
      const date = local_date_text(day);
      cells.push({ date, words: daily[date] ?? 0, future: day > today });
    }
    columns.push(cells);
  }
  return columns;
}

/** A goal from the field: positive numbers rounded; zero, empty or not a number remove it. */
export function parse_goal(text: string): number | null {
  const value = Number(text.trim());
  if (text.trim() === "" || !Number.isFinite(value) || value <= 0) return null;
  return Math.round(value);
}

export function goal_percent(words: number, goal: number): number {
  return Math.min(100, Math.round((words / goal) * 100));
}

/** Reads the stored map, tolerating anything: only finite numbers are kept. */
export function read_daily_words(text: string | null): DailyWords {
  if (text === null) return {};
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return {};
    return Object.fromEntries(
      Object.entries(parsed).filter(
        (entry): entry is [string, number] =>
          typeof entry[1] === "number" && Number.isFinite(entry[1]),
      ),
    );
  } catch {
    return {};
  }
}
