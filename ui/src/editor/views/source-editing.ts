// Edits of the Markdown source text area: indenting lines, Markdown marks around the selection,
// links. Each takes the text and selection and answers the new text and selection.
import { clamp_tab_size, remove_indent, type TextEdit } from "../model/text-indent";

export type { TextEdit };

/**
 * Indents (or outdents) every line from the start of the first selected line to the selection
 * end, and selects the changed lines. A selection ending at the start of a line leaves that line.
 */
export function indent_lines(edit: TextEdit, tabSize: number, outdent: boolean): TextEdit {
  const { value, selectionStart, selectionEnd } = edit;
  const from = value.lastIndexOf("\n", selectionStart - 1) + 1;
  const tail = value.length - selectionEnd;
  let changed: string;
  if (outdent) {
    const result = remove_indent(edit, tabSize).value;
    changed = result.slice(from, result.length - tail);
  } else {
    const spaces = " ".repeat(clamp_tab_size(tabSize));
    const region = value.slice(from, selectionEnd);
    const lines = region.split("\n");
    const last = lines.length - 1;
    changed = lines
      .map((line, index) => (index === last && line === "" && last > 0 ? line : spaces + line))
      .join("\n");
  }
  return {
    value: value.slice(0, from) + changed + value.slice(selectionEnd),
    selectionStart: from,
    selectionEnd: from + changed.length,
  };
}

export interface MarkdownMarks {
  open: string;
  close: string;
  placeholder: string;
}

/** The Markdown marks of the formatting chords, by the chord's action id. */
// i18n-keep: placeholders are written into the note.
export const SOURCE_MARKS: Readonly<Record<string, MarkdownMarks>> = {
  "format.bold": { open: "**", close: "**", placeholder: "加粗文字" },
  "format.italic": { open: "*", close: "*", placeholder: "斜体文字" },
  "format.underline": { open: "<u>", close: "</u>", placeholder: "下划线文字" },
  "format.strike": { open: "~~", close: "~~", placeholder: "删除线文字" },
  "format.code": { open: "`", close: "`", placeholder: "code" },
  "format.highlight": { open: "==", close: "==", placeholder: "高亮文字" },
};

/** Removes the marks right around the selection, or puts them around it (or a placeholder). */
export function toggle_marks(edit: TextEdit, marks: MarkdownMarks): TextEdit {
  const { value: text, selectionStart: start, selectionEnd: end } = edit;
  const { open, close } = marks;
  const opened = start >= open.length && text.slice(start - open.length, start) === open;
  if (opened && text.slice(end, end + close.length) === close) {
    return {
      value:
        text.slice(0, start - open.length) +
        text.slice(start, end) +
        text.slice(end + close.length),
      selectionStart: start - open.length,
      selectionEnd: end - open.length,
    };
  }
  const inner = start === end ? marks.placeholder : text.slice(start, end);
  return {
    value: text.slice(0, start) + open + inner + close + text.slice(end),
    selectionStart: start + open.length,
    selectionEnd: start + open.length + inner.length,
  };
}

const LINK_ADDRESS = "https://";

/** The selection as a Markdown link with the address part selected. */
export function link_selection(edit: TextEdit): TextEdit {
  const { value, selectionStart: start, selectionEnd: end } = edit;
  const label = value.slice(start, end);
  const addressStart = start + label.length + 3;
  return {
    value: `${value.slice(0, start)}[${label}](${LINK_ADDRESS})${value.slice(end)}`,
    selectionStart: addressStart,
    selectionEnd: addressStart + LINK_ADDRESS.length,
  };
}
