// The table block's grid: how stored props are shaped for display, how the caret moves between
// cells and how the tools change the grid. Every change writes headers, rows and alignments.
import type { BlockProps } from "../../../lib/types";

export type Alignment = "left" | "center" | "right";

export interface TableShape {
  headers: string[];
  rows: string[][];
  alignments: Alignment[];
  /** The stored alignments, kept only when the block has them. */
  storedAlignments: Alignment[] | null;
}

/** A cell; the header row is row -1. */
export interface CellPosition {
  row: number;
  column: number;
}

const DEFAULT_HEADERS = ["列 1", "列 2", "列 3"];
const ALIGNMENTS: readonly Alignment[] = ["left", "center", "right"];

const cell_html = (value: unknown) => (typeof value === "string" ? value : "");

function as_alignment(value: unknown): Alignment {
  return ALIGNMENTS.includes(value as Alignment) ? (value as Alignment) : "left";
}

function fit(row: readonly unknown[], columns: number): string[] {
  return Array.from({ length: columns }, (_, index) => cell_html(row[index]));
}

export function table_shape(props: BlockProps): TableShape {
  const headers =
    Array.isArray(props.headers) && props.headers.length > 0
      ? props.headers.map(cell_html)
      : [...DEFAULT_HEADERS];
  const columns = headers.length;
  const stored = Array.isArray(props.rows) && props.rows.length > 0 ? props.rows : [[]];
  const rows = stored.map((row) => fit(Array.isArray(row) ? row : [], columns));
  const storedAlignments = Array.isArray(props.colAlignments)
    ? props.colAlignments.map(as_alignment)
    : null;
  const alignments = Array.from({ length: columns }, (_, index) =>
    as_alignment(storedAlignments?.[index]),
  );
  return { headers, rows, alignments, storedAlignments };
}

/** The props after a change: the block's other props with the new grid. */
export function table_props(props: BlockProps, shape: TableShape): BlockProps {
  const next: BlockProps = { ...props, headers: shape.headers, rows: shape.rows };
  if (shape.storedAlignments === null) delete next.colAlignments;
  else next.colAlignments = shape.storedAlignments;
  return next;
}

export function set_cell(shape: TableShape, at: CellPosition, html: string): TableShape {
  if (at.row < 0) {
    return { ...shape, headers: shape.headers.map((cell, i) => (i === at.column ? html : cell)) };
  }
  const rows = shape.rows.map((row, r) =>
    r === at.row ? row.map((cell, c) => (c === at.column ? html : cell)) : row,
  );
  return { ...shape, rows };
}

const empty_row = (columns: number) => Array.from({ length: columns }, () => "");

export function append_row(shape: TableShape): TableShape {
  return { ...shape, rows: [...shape.rows, empty_row(shape.headers.length)] };
}

export function delete_row(shape: TableShape, row: number): TableShape {
  if (shape.rows.length <= 1) return shape;
  return { ...shape, rows: shape.rows.filter((_, index) => index !== row) };
}

export function append_column(shape: TableShape): TableShape {
  // Shown with its "列 N" placeholder, stored empty.
  const headers = [...shape.headers, ""];
  const stored = shape.storedAlignments;
  return {
    headers,
    rows: shape.rows.map((row) => [...row, ""]),
    alignments: [...shape.alignments, "left"],
    storedAlignments:
      stored === null ? null : [...fit_alignments(stored, shape.headers.length), "left"],
  };
}

export function delete_column(shape: TableShape, column: number): TableShape {
  if (shape.headers.length <= 1) return shape;
  const keep = (_: unknown, index: number) => index !== column;
  const stored = shape.storedAlignments;
  return {
    headers: shape.headers.filter(keep),
    rows: shape.rows.map((row) => row.filter(keep)),
    alignments: shape.alignments.filter(keep),
    storedAlignments:
      stored === null ? null : fit_alignments(stored, shape.headers.length).filter(keep),
  };
}

/** left -> center -> right -> left; the first change stores alignments for every column. */
export function cycle_alignment(shape: TableShape, column: number): TableShape {
  const current = shape.alignments[column] ?? "left";
  const next = ALIGNMENTS[(ALIGNMENTS.indexOf(current) + 1) % ALIGNMENTS.length] ?? "left";
  const alignments = shape.alignments.map((alignment, index) =>
    index === column ? next : alignment,
  );
  return { ...shape, alignments, storedAlignments: alignments };
}

function fit_alignments(stored: readonly Alignment[], columns: number): Alignment[] {
  return Array.from({ length: columns }, (_, index) => stored[index] ?? "left");
}

/** Where a movement leads: a cell, a new row first, the previous block, or nowhere. */
export type CellMove =
  | { kind: "cell"; at: CellPosition }
  | { kind: "append-row"; at: CellPosition }
  | { kind: "previous-block" }
  | { kind: "none" };

export type Direction = "next" | "previous" | "down" | "up";

export function move_from(shape: TableShape, from: CellPosition, direction: Direction): CellMove {
  const columns = shape.headers.length;
  const lastRow = shape.rows.length - 1;
  const cell = (row: number, column: number): CellMove => ({ kind: "cell", at: { row, column } });
  switch (direction) {
    case "next":
      if (from.column < columns - 1) return cell(from.row, from.column + 1);
      if (from.row < lastRow) return cell(from.row + 1, 0);
      return { kind: "append-row", at: { row: lastRow + 1, column: 0 } };
    case "previous":
      if (from.column > 0) return cell(from.row, from.column - 1);
      if (from.row >= 0) return cell(from.row - 1, columns - 1);
      return { kind: "none" };
    case "down":
      if (from.row < lastRow) return cell(from.row + 1, from.column);
      return { kind: "append-row", at: { row: lastRow + 1, column: from.column } };
    case "up":
      if (from.row >= 0) return cell(from.row - 1, from.column);
      return { kind: "previous-block" };
  }
}
