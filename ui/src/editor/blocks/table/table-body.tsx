// The table block: editable header and body cells, keyboard movement that grows the table at its
// end, and tools for alignment, columns and rows.
import { useLayoutEffect, useMemo, useRef } from "react";
import { useEditorPages } from "../../page-list";
import type { BlockBodyProps } from "../../row-contract";
import { useFocusTarget } from "../focus-target";
import { TableCell } from "./table-cell";
import {
  append_column,
  append_row,
  cycle_alignment,
  delete_column,
  delete_row,
  move_from,
  set_cell,
  table_props,
  table_shape,
  type CellPosition,
  type Direction,
  type TableShape,
} from "./table-shape";

const ALIGNMENT_TITLES = {
  left: "左对齐（点击切换居中）",
  center: "居中对齐（点击切换右对齐）",
  right: "右对齐（点击切换左对齐）",
} as const;

const ALIGNMENT_MARKS = { left: "⇤", center: "↔", right: "⇥" } as const;

function place_caret_at_end(cell: HTMLElement): void {
  cell.focus();
  const selection = cell.ownerDocument.getSelection();
  if (selection === null) return;
  selection.selectAllChildren(cell);
  selection.collapseToEnd();
}

export function TableBody({ block, preferences, readOnly, callbacks }: BlockBodyProps) {
  const pages = useEditorPages();
  const shape = useMemo(() => table_shape(block.props), [block.props]);
  const grid = useRef<HTMLTableElement>(null);
  const pendingFocus = useRef<CellPosition | null>(null);
  const firstCellRef = useFocusTarget(block.id, callbacks.registerFocusTarget);

  const commit = (change: (current: TableShape) => TableShape) =>
    callbacks.onPropsChange(block.id, table_props(block.props, change(shape)));

  const on_cell_change = (at: CellPosition, html: string) =>
    commit((current) => set_cell(current, at, html));

  /** The entered cell takes the caret at its end, once it exists. */
  const focus_pending = () => {
    const at = pendingFocus.current;
    if (at === null) return;
    const cell = grid.current?.querySelector<HTMLElement>(
      `[data-row="${at.row}"][data-column="${at.column}"]`,
    );
    if (cell === null || cell === undefined) return;
    pendingFocus.current = null;
    place_caret_at_end(cell);
  };

  const on_move = (from: CellPosition, direction: Direction) => {
    const move = move_from(shape, from, direction);
    if (move.kind === "none") return;
    if (move.kind === "previous-block") {
      callbacks.onFocusAdjacentBlock(block.id, "up");
      return;
    }
    pendingFocus.current = move.at;
    if (move.kind === "append-row") commit(append_row);
    else focus_pending();
  };

  useLayoutEffect(() => focus_pending());

  const columns = shape.headers.length;
  // The caret enters a table in its first body cell, but in a new one's header row: the column
  // names are what is typed first.
  const focusRow = shape.headers.every((html) => html.trim() === "") ? -1 : 0;
  const cell = (at: CellPosition, html: string) => (
    <TableCell
      at={at}
      html={html}
      alignment={shape.alignments[at.column] ?? "left"}
      pages={pages}
      keymap={preferences.keybindings}
      readOnly={readOnly}
      onChange={on_cell_change}
      onMove={on_move}
      cellRef={at.row === focusRow && at.column === 0 ? firstCellRef : undefined}
    />
  );

  return (
    <div className="nb-editor-table">
      <div className="nb-editor-table-scroll">
        <table ref={grid}>
          <thead>
            <tr>
              {shape.headers.map((html, column) => (
                <th key={column}>
                  {cell({ row: -1, column }, html)}
                  {!readOnly && (
                    <div className="nb-table-column-tools">
                      <button
                        type="button"
                        title={ALIGNMENT_TITLES[shape.alignments[column] ?? "left"]}
                        onClick={() => commit((current) => cycle_alignment(current, column))}
                      >
                        {ALIGNMENT_MARKS[shape.alignments[column] ?? "left"]}
                      </button>
                      {columns > 1 && (
                        <button
                          type="button"
                          title="删除此列"
                          onClick={() => commit((current) => delete_column(current, column))}
                        >
                          ×
                        </button>
                      )}
                    </div>
                  )}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {shape.rows.map((row, rowIndex) => (
              <tr key={rowIndex}>
                {row.map((html, column) => (
                  <td key={column}>
                    {cell({ row: rowIndex, column }, html)}
                    {!readOnly && column === columns - 1 && shape.rows.length > 1 && (
                      <button
                        type="button"
                        className="nb-table-row-delete"
                        title="删除此行"
                        onClick={() => commit((current) => delete_row(current, rowIndex))}
                      >
                        ×
                      </button>
                    )}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
        {!readOnly && (
          <button
            type="button"
            className="nb-table-add-column"
            title="添加一列 (+ 列)"
            onClick={() => commit(append_column)}
          >
            +
          </button>
        )}
      </div>
      {!readOnly && (
        <button type="button" className="nb-table-add-row" onClick={() => commit(append_row)}>
          + 行
        </button>
      )}
    </div>
  );
}
