// The text actions as pure functions: text and selection before, one replaced range and the
// selection after. The editor applies the range through the text area's own insertion, so the
// browser's undo history keeps every action.
import type { FileType } from "./file-types";

export interface TextState {
  text: string;
  start: number;
  end: number;
}

export interface Edit {
  from: number;
  to: number;
  insert: string;
}

export interface ActionResult {
  edit: Edit | null;
  start: number;
  end: number;
  toast?: string;
}

const select = (start: number, end = start): ActionResult => ({ edit: null, start, end });
const replace = (from: number, to: number, insert: string, start: number, end = start) => ({
  edit: { from, to, insert },
  start,
  end,
});

export function line_start(text: string, at: number): number {
  return text.lastIndexOf("\n", at - 1) + 1;
}

export function line_end(text: string, at: number): number {
  const end = text.indexOf("\n", at);
  return end < 0 ? text.length : end;
}

/** The whole lines a selection touches; a selection ending at a line's start leaves that line out. */
export function selected_lines(state: TextState): { from: number; to: number } {
  const { text, start, end } = state;
  const last = end > start && line_start(text, end) === end ? end - 1 : end;
  return { from: line_start(text, start), to: line_end(text, last) };
}

const WORD_CHAR = /[\p{L}\p{N}_$]/u;

export function word_at(text: string, at: number): { from: number; to: number } {
  let from = at;
  let to = at;
  while (from > 0 && WORD_CHAR.test(text[from - 1] as string)) from -= 1;
  while (to < text.length && WORD_CHAR.test(text[to] as string)) to += 1;
  return { from, to };
}

export function duplicate_line(state: TextState): ActionResult {
  const { text, start, end } = state;
  if (start !== end && !text.slice(start, end).includes("\n")) {
    const copy = text.slice(start, end);
    return replace(end, end, copy, end, end + copy.length);
  }
  const { from, to } = selected_lines(state);
  const block = text.slice(from, to);
  const shift = block.length + 1;
  return replace(to, to, `\n${block}`, start + shift, end + shift);
}

export function delete_line(state: TextState): ActionResult {
  const { text } = state;
  const { from, to } = selected_lines(state);
  if (to < text.length) return replace(from, to + 1, "", from);
  // The last line takes the break before it.
  const cut = from > 0 ? from - 1 : from;
  return replace(cut, to, "", line_start(text, cut));
}

export function move_lines(state: TextState, direction: -1 | 1): ActionResult {
  const { text, start, end } = state;
  const { from, to } = selected_lines(state);
  const block = text.slice(from, to);
  if (direction === -1) {
    if (from === 0) return select(start, end);
    const above = line_start(text, from - 1);
    const prev = text.slice(above, from - 1);
    const shift = from - above;
    return replace(above, to, `${block}\n${prev}`, start - shift, end - shift);
  }
  if (to >= text.length) return select(start, end);
  const belowEnd = line_end(text, to + 1);
  const next = text.slice(to + 1, belowEnd);
  const shift = next.length + 1;
  return replace(from, belowEnd, `${next}\n${block}`, start + shift, end + shift);
}

/** Rewrites each selected line; the selection grows or shrinks with the changed text. */
function map_lines(
  state: TextState,
  rewrite: (line: string, index: number) => string,
): ActionResult {
  const { text, start, end } = state;
  const { from, to } = selected_lines(state);
  const lines = text.slice(from, to).split("\n");
  const next = lines.map(rewrite);
  const firstDelta = (next[0] as string).length - (lines[0] as string).length;
  const joined = next.join("\n");
  const newStart = Math.max(from, start + (start > from ? firstDelta : 0));
  if (start === end) return replace(from, to, joined, newStart);
  return replace(from, to, joined, newStart, Math.max(newStart, end + joined.length - (to - from)));
}

export function toggle_comment(state: TextState, type: FileType): ActionResult {
  const marker = type.lineComments[0]?.trimEnd();
  if (marker === undefined) {
    return { ...select(state.start, state.end), toast: `${type.label} 没有行注释` };
  }
  const { from, to } = selected_lines(state);
  const lines = state.text.slice(from, to).split("\n");
  const filled = lines.filter((line) => line.trim() !== "");
  const all = filled.length > 0 && filled.every((line) => line.trimStart().startsWith(marker));
  return map_lines(state, (line) => {
    if (line.trim() === "") return line;
    const indent = line.length - line.trimStart().length;
    const head = line.slice(0, indent);
    const rest = line.slice(indent);
    if (all) {
      const after = rest.slice(marker.length);
      return head + (after.startsWith(" ") ? after.slice(1) : after);
    }
    return `${head}${marker} ${rest}`;
  });
}

export function block_comment(state: TextState, type: FileType): ActionResult {
  const pair = type.mode === "markup" ? (["<!--", "-->"] as const) : type.blockComment;
  if (pair === null) {
    return { ...select(state.start, state.end), toast: `${type.label} 没有块注释` };
  }
  const [open, close] = pair;
  const { text, start, end } = state;
  const inner = text.slice(start, end);
  if (
    inner.length >= open.length + close.length &&
    inner.startsWith(open) &&
    inner.endsWith(close)
  ) {
    let body = inner.slice(open.length, inner.length - close.length);
    if (body.startsWith(" ")) body = body.slice(1);
    if (body.endsWith(" ")) body = body.slice(0, -1);
    return replace(start, end, body, start, start + body.length);
  }
  const wrapped = `${open} ${inner} ${close}`;
  const innerStart = start + open.length + 1;
  return replace(start, end, wrapped, innerStart, innerStart + inner.length);
}

export function expand_selection(state: TextState): ActionResult {
  const { text, start, end } = state;
  if (start === end) {
    const word = word_at(text, start);
    if (word.from !== word.to) return select(word.from, word.to);
  }
  const lines = selected_lines({ text, start, end: end });
  const whole = { from: lines.from, to: Math.min(text.length, lines.to) };
  if (start !== whole.from || end !== whole.to) return select(whole.from, whole.to);
  return select(0, text.length);
}

export function select_next_occurrence(state: TextState): ActionResult {
  const { text, start, end } = state;
  if (start === end) {
    const word = word_at(text, start);
    return select(word.from, word.to);
  }
  const needle = text.slice(start, end);
  let at = text.indexOf(needle, end);
  if (at < 0) at = text.indexOf(needle);
  return at < 0 ? select(start, end) : select(at, at + needle.length);
}

const leading_blank = (line: string) => /^[ \t]*/.exec(line)?.[0] ?? "";

export function insert_line(state: TextState, below: boolean): ActionResult {
  const { text, start } = state;
  const from = line_start(text, start);
  const to = line_end(text, start);
  const indent = leading_blank(text.slice(from, to));
  if (below) return replace(to, to, `\n${indent}`, to + 1 + indent.length);
  return replace(from, from, `${indent}\n`, from + indent.length);
}

export function join_lines(state: TextState): ActionResult {
  const { text, start, end } = state;
  if (start !== end && text.slice(start, end).includes("\n")) {
    const { from, to } = selected_lines(state);
    const lines = text.slice(from, to).split("\n");
    const joined = [
      (lines[0] as string).replace(/[ \t]+$/, ""),
      ...lines.slice(1).map((line) => line.trim()),
    ]
      .filter((line, index) => index === 0 || line !== "")
      .join(" ");
    return replace(from, to, joined, from + joined.length);
  }
  const to = line_end(text, start);
  if (to >= text.length) return select(start, end);
  const from = line_start(text, start);
  const head = text.slice(from, to).replace(/[ \t]+$/, "");
  const nextEnd = line_end(text, to + 1);
  const tail = text.slice(to + 1, nextEnd).replace(/^[ \t]+/, "");
  const join = from + head.length;
  return replace(join, nextEnd, ` ${tail}`, join);
}

export function toggle_case(state: TextState): ActionResult {
  const { text, start, end } = state;
  const range = start === end ? word_at(text, start) : { from: start, to: end };
  const piece = text.slice(range.from, range.to);
  if (piece === "") return select(start, end);
  const next = piece === piece.toUpperCase() ? piece.toLowerCase() : piece.toUpperCase();
  if (start === end) return replace(range.from, range.to, next, start);
  return replace(range.from, range.to, next, range.from, range.from + next.length);
}

const strip_trailing = (text: string) => text.replace(/[ \t]+$/gm, "");

export function format_text(state: TextState, type: FileType, indent: string): ActionResult {
  const { text, start, end } = state;
  let next: string;
  let done: string;
  let toast: string | undefined;
  if (type.id === "json") {
    try {
      const parsed: unknown = JSON.parse(text);
      const unit = indent === "\t" ? "\t" : indent.length;
      next = JSON.stringify(parsed, null, unit) + (text.endsWith("\n") ? "\n" : "");
      done = "已格式化 JSON";
    } catch {
      next = strip_trailing(text);
      done = "已去掉行尾空格";
      toast = "JSON 格式有误（或含注释），只去掉了行尾空格";
    }
  } else {
    next = strip_trailing(text);
    done = "已去掉行尾空格";
  }
  if (next === text) return { ...select(start, end), toast: toast ?? "已经是整理好的格式" };
  const cursor = Math.min(start, next.length);
  return { ...replace(0, text.length, next, cursor), toast: toast ?? done };
}

/** Tab and Shift+Tab: the unit at the cursor, or every selected line indented or outdented. */
export function indent_lines(state: TextState, unit: string, outdent: boolean): ActionResult {
  const { text, start, end } = state;
  const spansLines = text.slice(start, end).includes("\n");
  if (!outdent && !spansLines) return replace(start, end, unit, start + unit.length);
  const width = unit === "\t" ? 4 : unit.length;
  return map_lines(state, (line) => {
    if (!outdent) return unit + line;
    if (line.startsWith("\t")) return line.slice(1);
    const spaces = leading_blank(line).replace(/\t.*$/, "").length;
    return line.slice(Math.min(spaces, width));
  });
}

/** Enter on an indented line keeps the indentation; null when Enter needs nothing special. */
export function enter_with_indent(state: TextState): ActionResult | null {
  const { text, start, end } = state;
  const before = text.slice(line_start(text, start), start);
  const indent = leading_blank(before);
  if (indent === "") return null;
  return replace(start, end, `\n${indent}`, start + 1 + indent.length);
}
