// Line-by-line colouring. Each line starts in the state the previous one left (inside a block
// comment or a multi-line string, or neither) and gives tokens of plain text plus a class: the
// view turns them into text nodes, so nothing in a file is ever read as markup.
import type { FileType } from "./file-types";

export type TokenClass = "c" | "s" | "k" | "n" | "f" | "a" | "t" | "p" | "err" | "warn";

export interface Token {
  text: string;
  cls: TokenClass | null;
}

/** What a line leaves open: "" nothing, "b" a block comment, "s<quote>" a string. */
export type CarryState = string;

export interface LineResult {
  tokens: Token[];
  end: CarryState;
}

class TokenList {
  readonly tokens: Token[] = [];
  add(text: string, cls: TokenClass | null): void {
    if (text === "") return;
    const last = this.tokens[this.tokens.length - 1];
    if (last !== undefined && last.cls === cls) last.text += text;
    else this.tokens.push({ text, cls });
  }
}

const NUMBER =
  /^(?:0[xX][0-9a-fA-F_]+|\d[\d_]*(?:\.\d[\d_]*)?(?:[eE][+-]?\d+)?|\.\d[\d_]*)(?:[a-zA-Z]\w*)?/;

function is_identifier_char(ch: string | undefined, dash: boolean): boolean {
  if (ch === undefined) return false;
  return /[\p{L}\p{N}_$]/u.test(ch) || (dash && ch === "-");
}

/** Where a string opened by `quote` at `from` closes (after the closing quote), or -1. */
function string_end(line: string, from: number, quote: string): number {
  let i = from;
  while (i < line.length) {
    if (line[i] === "\\") {
      i += 2;
      continue;
    }
    if (line.startsWith(quote, i)) return i + quote.length;
    i += 1;
  }
  return -1;
}

function is_keyword(type: FileType, word: string): boolean {
  const bare = word.startsWith("@") ? word.slice(1) : word;
  return type.keywords.has(type.caseInsensitive === true ? bare.toLowerCase() : bare);
}

function line_comment_at(type: FileType, line: string, i: number): boolean {
  if (type.lineCommentAtStart === true) {
    if (line.slice(0, i).trim() !== "") return false;
    const rest = line.slice(i);
    return type.lineComments.some((marker) => rest.startsWith(marker) || rest === marker.trimEnd());
  }
  return type.lineComments.some((marker) => line.startsWith(marker, i));
}

/** Code: comments, strings, numbers, identifiers, keywords, function names and keys. */
function colour_code(type: FileType, line: string, start: CarryState, out: TokenList): CarryState {
  let i = 0;
  const dash = type.dashIdentifiers === true;
  if (start === "b" && type.blockComment !== null) {
    const close = line.indexOf(type.blockComment[1]);
    if (close < 0) {
      out.add(line, "c");
      return "b";
    }
    i = close + type.blockComment[1].length;
    out.add(line.slice(0, i), "c");
  } else if (start.startsWith("s")) {
    const quote = start.slice(1);
    const end = string_end(line, 0, quote);
    if (end < 0) {
      out.add(line, "s");
      return start;
    }
    out.add(line.slice(0, end), "s");
    i = end;
  }
  if (type.keys === true && type.id === "yaml") {
    const key = /^(\s*(?:-\s+)?)([\w.$-]+|"[^"]*"|'[^']*')(\s*:)(?=\s|$)/.exec(line.slice(i));
    if (i === 0 && key !== null) {
      const dashRun = /^(\s*)(-)(\s+)/.exec(key[1] ?? "");
      if (dashRun !== null) {
        out.add(dashRun[1] ?? "", null);
        out.add("-", "p");
        out.add(dashRun[3] ?? "", null);
      } else out.add(key[1] ?? "", null);
      out.add(key[2] ?? "", "a");
      i = key[0].length - (key[3] ?? "").length;
    } else if (i === 0) {
      const item = /^(\s*)(-)(?=\s|$)/.exec(line);
      if (item !== null) {
        out.add(item[1] ?? "", null);
        out.add("-", "p");
        i = item[0].length;
      }
    }
  }
  while (i < line.length) {
    const block = type.blockComment;
    if (block !== null && line.startsWith(block[0], i)) {
      const close = line.indexOf(block[1], i + block[0].length);
      if (close < 0) {
        out.add(line.slice(i), "c");
        return "b";
      }
      const end = close + block[1].length;
      out.add(line.slice(i, end), "c");
      i = end;
      continue;
    }
    if (line_comment_at(type, line, i)) {
      out.add(line.slice(i), "c");
      return "";
    }
    const quote = type.strings.find((marker) => line.startsWith(marker, i));
    if (quote !== undefined) {
      const end = string_end(line, i + quote.length, quote);
      if (end < 0) {
        out.add(line.slice(i), "s");
        return type.multiLine.includes(quote) ? `s${quote}` : "";
      }
      const text = line.slice(i, end);
      const isKey = type.keys === true && type.id === "json" && /^\s*:/.test(line.slice(end));
      out.add(text, isKey ? "a" : "s");
      i = end;
      continue;
    }
    const ch = line[i] as string;
    if (/[0-9.]/.test(ch) && !is_identifier_char(line[i - 1], dash)) {
      const number = NUMBER.exec(line.slice(i));
      if (number !== null) {
        out.add(number[0], "n");
        i += number[0].length;
        continue;
      }
    }
    if (is_identifier_char(ch, false) || (ch === "@" && is_identifier_char(line[i + 1], false))) {
      let end = i + 1;
      while (end < line.length && is_identifier_char(line[end], dash)) end += 1;
      const word = line.slice(i, end);
      let cls: TokenClass | null = null;
      if (is_keyword(type, word)) cls = "k";
      else if (/^\s*\(/.test(line.slice(end))) cls = "f";
      out.add(word, cls);
      i = end;
      continue;
    }
    out.add(ch, null);
    i += 1;
  }
  return "";
}

const LOG_TIME =
  /\d{4}[-/.]\d{1,2}[-/.]\d{1,2}[ T]\d{1,2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?|\b\d{1,2}:\d{2}:\d{2}(?:[.,]\d+)?/;
const LOG_LEVEL = /\b(FATAL|ERROR|ERR|SEVERE|WARN|WARNING|INFO|DEBUG|TRACE)\b/;
const LEVEL_CLASS: Readonly<Record<string, TokenClass>> = {
  FATAL: "err",
  ERROR: "err",
  ERR: "err",
  SEVERE: "err",
  WARN: "warn",
  WARNING: "warn",
  INFO: "k",
  DEBUG: "c",
  TRACE: "c",
};

/** Marks the first time stamp and the first level word of a log line. */
function colour_log(line: string, out: TokenList): void {
  const marks: { at: number; text: string; cls: TokenClass }[] = [];
  const time = LOG_TIME.exec(line);
  if (time !== null) marks.push({ at: time.index, text: time[0], cls: "n" });
  const level = LOG_LEVEL.exec(line);
  const cls = level === null ? undefined : LEVEL_CLASS[level[1] as string];
  if (level !== null && cls !== undefined) {
    const overlaps = time !== null && level.index < time.index + time[0].length;
    if (!overlaps) marks.push({ at: level.index, text: level[0], cls });
  }
  marks.sort((a, b) => a.at - b.at);
  let i = 0;
  for (const mark of marks) {
    out.add(line.slice(i, mark.at), null);
    out.add(mark.text, mark.cls);
    i = mark.at + mark.text.length;
  }
  out.add(line.slice(i), null);
}

/** Markup: comments, CDATA, tags with attributes and quoted values, entities. */
function colour_markup(line: string, start: CarryState, out: TokenList): CarryState {
  let i = 0;
  if (start === "b" || start === "sCDATA") {
    const close = start === "b" ? "-->" : "]]>";
    const end = line.indexOf(close);
    const cls = start === "b" ? "c" : "s";
    if (end < 0) {
      out.add(line, cls);
      return start;
    }
    out.add(line.slice(0, end + 3), cls);
    i = end + 3;
  }
  while (i < line.length) {
    if (line.startsWith("<!--", i) || line.startsWith("<![CDATA[", i)) {
      const comment = line.startsWith("<!--", i);
      const close = comment ? "-->" : "]]>";
      const end = line.indexOf(close, i + 4);
      if (end < 0) {
        out.add(line.slice(i), comment ? "c" : "s");
        return comment ? "b" : "sCDATA";
      }
      out.add(line.slice(i, end + 3), comment ? "c" : "s");
      i = end + 3;
      continue;
    }
    const tag = /^<\/?[\w:.-]+/.exec(line.slice(i));
    if (tag !== null) {
      out.add(tag[0], "t");
      i += tag[0].length;
      // Attributes up to the end of the tag (or of the line).
      while (i < line.length && line[i] !== ">" && !line.startsWith("/>", i)) {
        const attr = /^[\w:.-]+/.exec(line.slice(i));
        if (attr !== null) {
          out.add(attr[0], "a");
          i += attr[0].length;
          continue;
        }
        const ch = line[i] as string;
        if (ch === '"' || ch === "'") {
          const end = line.indexOf(ch, i + 1);
          const stop = end < 0 ? line.length : end + 1;
          out.add(line.slice(i, stop), "s");
          i = stop;
          continue;
        }
        out.add(ch, null);
        i += 1;
      }
      const close = line.startsWith("/>", i) ? "/>" : line[i] === ">" ? ">" : "";
      out.add(close, "t");
      i += close.length;
      continue;
    }
    const entity = /^&(?:#\d+|#x[0-9a-fA-F]+|\w+);/.exec(line.slice(i));
    if (entity !== null) {
      out.add(entity[0], "n");
      i += entity[0].length;
      continue;
    }
    out.add(line[i] as string, null);
    i += 1;
  }
  return "";
}

/** INI and TOML: comment lines, "[section]" lines, "key = value" lines with the value as code. */
function colour_ini(type: FileType, line: string, start: CarryState, out: TokenList): CarryState {
  if (start !== "") return colour_code(type, line, start, out);
  const trimmed = line.trimStart();
  if (type.lineComments.some((marker) => trimmed.startsWith(marker))) {
    out.add(line, "c");
    return "";
  }
  if (/^\[.*\]\s*$/.test(trimmed)) {
    out.add(line, "k");
    return "";
  }
  const pair = /^(\s*)([^=:\s][^=:]*?)(\s*[=:])/.exec(line);
  if (pair === null) return colour_code(type, line, "", out);
  out.add(pair[1] ?? "", null);
  out.add(pair[2] ?? "", "a");
  out.add(pair[3] ?? "", null);
  return colour_code(type, line.slice(pair[0].length), "", out);
}

export function colour_line(type: FileType, line: string, start: CarryState): LineResult {
  const out = new TokenList();
  let end: CarryState = "";
  switch (type.mode) {
    case "plain":
      out.add(line, null);
      break;
    case "log":
      colour_log(line, out);
      break;
    case "markup":
      end = colour_markup(line, start, out);
      break;
    case "ini":
      end = colour_ini(type, line, start, out);
      break;
    case "code":
      end = colour_code(type, line, start, out);
      break;
  }
  return { tokens: out.tokens, end };
}

const CACHE_LIMIT = 40_000;

/** Line results by type, carried state and text; emptied whole when it grows past the limit. */
export class LineCache {
  private readonly results = new Map<string, LineResult>();
  constructor(private readonly type: FileType) {}

  line(text: string, start: CarryState): LineResult {
    const key = `${start}\u0000${text}`;
    const hit = this.results.get(key);
    if (hit !== undefined) return hit;
    if (this.results.size >= CACHE_LIMIT) this.results.clear();
    const result = colour_line(this.type, text, start);
    this.results.set(key, result);
    return result;
  }

  get size(): number {
    return this.results.size;
  }
}

/** Every line's tokens, carrying state from line to line. */
export function colour_lines(cache: LineCache, lines: readonly string[]): LineResult[] {
  let state: CarryState = "";
  return lines.map((line) => {
    const result = cache.line(line, state);
    state = result.end;
    return result;
  });
}
