// Edits of plain text areas: inserting at the caret, and Tab and Shift+Tab in the source text
// areas of code and diagram blocks.

export interface TextEdit {
  value: string;
  selectionStart: number;
  selectionEnd: number;
}

export function clamp_tab_size(tabSize: number): number {
  return Number.isFinite(tabSize) ? Math.min(8, Math.max(2, Math.round(tabSize))) : 2;
}

/** The selection replaced by `text`, caret after it. */
export function replace_selection(edit: TextEdit, text: string): TextEdit {
  const value =
    edit.value.slice(0, edit.selectionStart) + text + edit.value.slice(edit.selectionEnd);
  const caret = edit.selectionStart + text.length;
  return { value, selectionStart: caret, selectionEnd: caret };
}

export function insert_indent(edit: TextEdit, tabSize: number): TextEdit {
  return replace_selection(edit, " ".repeat(clamp_tab_size(tabSize)));
}

/**
 * Every line from the caret's line to the selection end loses `tabSize` leading spaces, or else
 * up to two leading spaces or tabs.
 */
export function remove_indent(edit: TextEdit, tabSize: number): TextEdit {
  const { value, selectionStart, selectionEnd } = edit;
  const full = " ".repeat(clamp_tab_size(tabSize));
  const from = value.lastIndexOf("\n", selectionStart - 1) + 1;
  const lines = value.slice(from, selectionEnd).split("\n");
  let removedFirst = 0;
  let removed = 0;
  const outdented = lines.map((line, index) => {
    const cut = line.startsWith(full) ? full.length : (/^[ \t]{1,2}/.exec(line)?.[0].length ?? 0);
    if (index === 0) removedFirst = cut;
    removed += cut;
    return line.slice(cut);
  });
  return {
    value: value.slice(0, from) + outdented.join("\n") + value.slice(selectionEnd),
    selectionStart: Math.max(from, selectionStart - removedFirst),
    selectionEnd: Math.max(from, selectionEnd - removed),
  };
}
