// One header or body cell of a table block: a small rich-text editable with the formatting chords
// and inline Markdown of text blocks.
import { useCallback, useLayoutEffect, useRef, type KeyboardEvent } from "react";
import {
  apply_inline_markdown_at_caret,
  handle_format_keydown,
  insert_html_at_caret,
  is_composing,
  paste_into_table_cell,
  sanitize_html,
} from "../../inline";
import { upgrade_inline_markdown } from "../../markdown";
import { normalize_empty_html } from "../../model/block-text";
import type { Page } from "../../../lib/types";
import type { Keymap } from "../../../lib/shortcuts/types";
import type { Alignment, CellPosition, Direction } from "./table-shape";

interface TableCellProps {
  at: CellPosition;
  html: string;
  alignment: Alignment;
  pages: readonly Page[];
  keymap: Keymap | undefined;
  readOnly: boolean;
  onChange: (at: CellPosition, html: string) => void;
  onMove: (from: CellPosition, direction: Direction) => void;
  cellRef?: (element: HTMLElement | null) => void;
}

/** What a cell shows for stored HTML: inline Markdown left in it upgraded, then sanitised. */
export function shown_cell_html(html: string, pages: readonly Page[]): string {
  return html === "" ? "" : sanitize_html(upgrade_inline_markdown(html, pages));
}

/** True when no line break stands between the cell's start and the caret. */
function caret_on_first_line(cell: HTMLElement): boolean {
  const selection = cell.ownerDocument.getSelection();
  if (selection === null || selection.rangeCount === 0) return true;
  const before = cell.ownerDocument.createRange();
  before.selectNodeContents(cell);
  const caret = selection.getRangeAt(0);
  before.setEnd(caret.startContainer, caret.startOffset);
  return before.cloneContents().querySelector("br") === null;
}

export function TableCell({
  at,
  html,
  alignment,
  pages,
  keymap,
  readOnly,
  onChange,
  onMove,
  cellRef,
}: TableCellProps) {
  const element = useRef<HTMLDivElement | null>(null);
  // The HTML the cell last read or wrote; stored HTML is written only when it differs, so typing
  // never resets the caret.
  const known = useRef<string | null>(null);
  const attach = useCallback(
    (node: HTMLDivElement | null) => {
      element.current = node;
      cellRef?.(node);
    },
    [cellRef],
  );

  useLayoutEffect(() => {
    const cell = element.current;
    if (cell === null || known.current === html) return;
    known.current = html;
    cell.innerHTML = shown_cell_html(html, pages);
    cell.dataset.empty = String(html === "");
  }, [html, pages]);

  const read_back = (cell: HTMLElement) => {
    const next = normalize_empty_html(sanitize_html(cell.innerHTML));
    known.current = next;
    cell.dataset.empty = String(next === "");
    onChange(at, next);
  };

  const on_key = (event: KeyboardEvent<HTMLDivElement>) => {
    const cell = event.currentTarget;
    if (handle_format_keydown(event, cell, keymap) || is_composing(event)) return;
    const plain = !event.altKey && !event.ctrlKey && !event.metaKey;
    let direction: Direction | null = null;
    if (event.key === "Tab" && !event.altKey && !event.ctrlKey && !event.metaKey) {
      direction = event.shiftKey ? "previous" : "next";
    } else if (event.key === "Enter" && plain && event.shiftKey) {
      event.preventDefault();
      insert_html_at_caret(cell, "<br>\u200b");
      return;
    } else if (event.key === "Enter" && plain) {
      direction = "down";
    } else if (event.key === "ArrowUp" && plain && !event.shiftKey && caret_on_first_line(cell)) {
      direction = "up";
    }
    if (direction === null) return;
    event.preventDefault();
    event.stopPropagation();
    onMove(at, direction);
  };

  const header = at.row < 0;
  return (
    <div
      ref={attach}
      className={`nb-editor-table-cell-editable${header ? " is-header-cell" : ""}`}
      contentEditable={!readOnly}
      suppressContentEditableWarning
      role="textbox"
      data-row={at.row}
      data-column={at.column}
      data-placeholder={header ? `列 ${at.column + 1}` : "输入内容…"}
      style={{ textAlign: alignment }}
      onInput={(event) => {
        const cell = event.currentTarget;
        apply_inline_markdown_at_caret(cell);
        read_back(cell);
      }}
      onKeyDown={on_key}
      onPaste={(event) => paste_into_table_cell(event, event.currentTarget, pages)}
    />
  );
}
