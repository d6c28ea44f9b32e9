// Edits of the Markdown source text area: indenting, Markdown marks around the selection, links.
// Each takes the text and selection and answers the new text and selection.

export interface TextEdit {
  text: string;
  start: number;
  end: number;
}

export function insert_text(text: string, start: number, end: number, inserted: string): TextEdit {
  const caret = start + inserted.length;
  return { text: text.slice(0, start) + inserted + text.slice(end), start: caret, end: caret };
}

function outdent_line(line: string, tabSize: number): string {
  const indent = " ".repeat(tabSize);
  if (line.startsWith(indent)) return line.slice(tabSize);
  return line.replace(/^[ \t]{1,2}/, "");
}

/**
 * Indents or outdents every line from the start of the first selected line to the selection end;
 * the changed lines stay selected. A selection ending at the start of a line leaves that line.
 */
export function indent_lines(
  text: string,
  start: number,
  end: number,
  tabSize: number,
  outdent: boolean,
): TextEdit {
  const lineStart = text.lastIndexOf("\n", start - 1) + 1;
  let blockEnd = end;
  if (end > lineStart && text[end - 1] === "\n") blockEnd = end - 1;
  const lastLineEnd = text.indexOf("\n", blockEnd);
  const regionEnd = lastLineEnd === -1 ? text.length : lastLineEnd;
  const lines = text.slice(lineStart, regionEnd).split("\n");
  const indent = " ".repeat(tabSize);
  const changed = lines
    .map((line) => (outdent ? outdent_line(line, tabSize) : indent + line))
    .join("\n");
  return {
    text: text.slice(0, lineStart) + changed + text.slice(regionEnd),
    start: lineStart,
    end: lineStart + changed.length,
  };
}

export interface MarkdownMarks {
  open: string;
  close: string;
  placeholder: string;
}

/** The Markdown marks of the formatting chords, by the chord's action id. */
export const SOURCE_MARKS: Readonly<Record<string, MarkdownMarks>> = {
  "format.bold": { open: "**", close: "**", placeholder: "加粗文字" },
  "format.italic": { open: "*", close: "*", placeholder: "斜体文字" },
  "format.underline": { open: "<u>", close: "</u>", placeholder: "下划线文字" },
  "format.strike": { open: "~~", close: "~~", placeholder: "删除线文字" },
  "format.code": { open: "`", close: "`", placeholder: "code" },
  "format.highlight": { open: "==", close: "==", placeholder: "高亮文字" },
};

/** Removes the marks right around the selection, or puts them around it (or a placeholder). */
export function toggle_marks(
  text: string,
  start: number,
  end: number,
  marks: MarkdownMarks,
): TextEdit {
  const { open, close } = marks;
  const opened = start >= open.length && text.slice(start - open.length, start) === open;
  if (opened && text.slice(end, end + close.length) === close) {
    return {
      text:
        text.slice(0, start - open.length) +
        text.slice(start, end) +
        text.slice(end + close.length),
      start: start - open.length,
      end: end - open.length,
    };
  }
  const inner = start === end ? marks.placeholder : text.slice(start, end);
  return {
    text: text.slice(0, start) + open + inner + close + text.slice(end),
    start: start + open.length,
    end: start + open.length + inner.length,
  };
}

const LINK_ADDRESS = "https://";

/** The selection as a Markdown link with the address part selected. */
export function link_selection(text: string, start: number, end: number): TextEdit {
  const label = text.slice(start, end);
  const addressStart = start + label.length + 3;
  return {
    text: `${text.slice(0, start)}[${label}](${LINK_ADDRESS})${text.slice(end)}`,
    start: addressStart,
    end: addressStart + LINK_ADDRESS.length,
  };
}
