// Indenting in source text areas (code and diagram blocks) and the caret tests their arrow keys use.

export interface TextEdit {
  value: string;
  start: number;
  end: number;
}

/** The tab width the text areas use: the preference clamped to 2..8. */
export function clamp_tab_size(tabSize: number): number {
  return Number.isFinite(tabSize) ? Math.min(8, Math.max(2, Math.round(tabSize))) : 2;
}

/** Tab: the selection becomes `tabSize` spaces, the caret after them. */
export function indent_selection(
  value: string,
  start: number,
  end: number,
  tabSize: number,
): TextEdit {
  const spaces = " ".repeat(tabSize);
  const caret = start + spaces.length;
  return { value: value.slice(0, start) + spaces + value.slice(end), start: caret, end: caret };
}

function leading_removal(line: string, tabSize: number): number {
  if (line.startsWith(" ".repeat(tabSize))) return tabSize;
  const match = /^[ \t]{1,2}/.exec(line);
  return match === null ? 0 : match[0].length;
}

/**
 * Shift+Tab: every line from the caret's line to the line of the selection end loses `tabSize`
 * leading spaces, or else up to two leading spaces or tabs. The selection follows the text.
 */
export function outdent_lines(
  value: string,
  start: number,
  end: number,
  tabSize: number,
): TextEdit {
  const from = value.lastIndexOf("\n", start - 1) + 1;
  // A selection that ends at the start of a line does not take that line along.
  const last = end > start && value[end - 1] === "\n" ? end - 1 : end;
  const lineEnd = value.indexOf("\n", last);
  const to = lineEnd === -1 ? value.length : lineEnd;
  const lines = value.slice(from, to).split("\n");
  let offset = from;
  let nextStart = start;
  let nextEnd = end;
  const changed = lines.map((line) => {
    const removed = leading_removal(line, tabSize);
    // Positions inside the removed run move to its start; later ones move back by its length.
    const shift = (position: number) =>
      position <= offset ? position : position - Math.min(removed, position - offset);
    nextStart = shift(nextStart);
    nextEnd = shift(nextEnd);
    offset += line.length + 1 - removed;
    return line.slice(removed);
  });
  return {
    value: value.slice(0, from) + changed.join("\n") + value.slice(to),
    start: nextStart,
    end: nextEnd,
  };
}

export function caret_on_first_line(value: string, caret: number): boolean {
  return !value.slice(0, caret).includes("\n");
}

export function caret_on_last_line(value: string, caret: number): boolean {
  return !value.slice(caret).includes("\n");
}
