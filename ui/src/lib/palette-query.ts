// The command palette's query: filter words ("type:db", "updated:7d") come out of the text, the
// rest is searched and highlighted. Highlighting only splits text into pieces; the pieces are
// rendered as text, so a snippet can never add markup.
import type { SearchHit } from "./types";

export type TypeFilter = "all" | "doc" | "database";
export type TimeFilter = "any" | "today" | "7d" | "30d";

export const TYPE_FILTERS: readonly { id: TypeFilter; label: string }[] = [
  { id: "all", label: "全部" },
  { id: "doc", label: "文档" },
  { id: "database", label: "数据库" },
];

export const TIME_FILTERS: readonly { id: TimeFilter; label: string }[] = [
  { id: "any", label: "任何时间" },
  { id: "today", label: "今天" },
  { id: "7d", label: "7 天内" },
  { id: "30d", label: "30 天内" },
];

const TYPE_WORDS: ReadonlyMap<string, TypeFilter> = new Map([
  ...["doc", "docs", "page", "文档", "页面"].map((word): [string, TypeFilter] => [word, "doc"]),
  ...["db", "database", "数据库", "表格"].map((word): [string, TypeFilter] => [word, "database"]),
  ...["all", "全部"].map((word): [string, TypeFilter] => [word, "all"]),
]);

const TIME_WORDS: ReadonlyMap<string, TimeFilter> = new Map([
  ...["today", "今天", "1d"].map((word): [string, TimeFilter] => [word, "today"]),
  ...["7d", "week", "本周", "7天"].map((word): [string, TimeFilter] => [word, "7d"]),
  ...["30d", "month", "本月", "30天"].map((word): [string, TimeFilter] => [word, "30d"]),
  ["any", "any"],
]);

const TYPE_PREFIXES = ["type", "类型"];
const TIME_PREFIXES = ["updated", "time", "时间"];
const FILTER_WORD = /^([^:：]+)[:：](.*)$/;

export interface PaletteQuery {
  /** The search text: the words that are not filters, joined by single spaces. */
  text: string;
  terms: string[];
  type: TypeFilter | null;
  time: TimeFilter | null;
}

export function parse_palette_query(query: string): PaletteQuery {
  const rest: string[] = [];
  let type: TypeFilter | null = null;
  let time: TimeFilter | null = null;
  for (const word of query.split(/\s+/).filter((part) => part !== "")) {
    const match = FILTER_WORD.exec(word);
    const prefix = match?.[1]?.toLowerCase() ?? "";
    const value = match?.[2]?.toLowerCase() ?? "";
    const typeValue = TYPE_PREFIXES.includes(prefix) ? TYPE_WORDS.get(value) : undefined;
    const timeValue = TIME_PREFIXES.includes(prefix) ? TIME_WORDS.get(value) : undefined;
    if (typeValue !== undefined) type = typeValue;
    else if (timeValue !== undefined) time = timeValue;
    else rest.push(word);
  }
  return { text: rest.join(" "), terms: rest, type, time };
}

export interface TextPiece {
  text: string;
  marked: boolean;
}

/**
 * Splits `text` at case-insensitive literal matches of the first 8 non-empty terms. The longest
 * term that matches at a position wins, so overlapping terms never cut a match short.
 */
export function highlight_pieces(text: string, terms: readonly string[]): TextPiece[] {
  const wanted = terms
    .map((term) => term.toLowerCase())
    .filter((term) => term !== "")
    .slice(0, 8)
    .sort((a, b) => b.length - a.length);
  if (wanted.length === 0 || text === "") return text === "" ? [] : [{ text, marked: false }];
  const pieces: TextPiece[] = [];
  let plainStart = 0;
  let at = 0;
  while (at < text.length) {
    const term = wanted.find((candidate) => {
      return text.slice(at, at + candidate.length).toLowerCase() === candidate;
    });
    if (term === undefined) {
      at += 1;
      continue;
    }
    if (at > plainStart) pieces.push({ text: text.slice(plainStart, at), marked: false });
    pieces.push({ text: text.slice(at, at + term.length), marked: true });
    at += term.length;
    plainStart = at;
  }
  if (plainStart < text.length) pieces.push({ text: text.slice(plainStart), marked: false });
  return pieces;
}

const DAY = 86_400_000;

/** Keeps the hits of the type and time filters; a hit whose time does not parse fails a time filter. */
export function filter_hits(
  hits: readonly SearchHit[],
  type: TypeFilter,
  time: TimeFilter,
  now: Date,
): SearchHit[] {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const since =
    time === "today"
      ? midnight
      : time === "7d"
        ? now.getTime() - 7 * DAY
        : now.getTime() - 30 * DAY;
  return hits.filter((hit) => {
    if (type !== "all" && hit.pageType !== type) return false;
    if (time === "any") return true;
    const updated = Date.parse(hit.updatedAt);
    return !Number.isNaN(updated) && updated >= since;
  });
}
