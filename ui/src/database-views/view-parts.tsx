// Pieces the board, gallery, calendar and timeline share: their props, a record's badges, the
// colour of a record, and the prompt to add the column a view needs.
import { ExternalLink, Link, Trash2 } from "lucide-react";
import type { DbColumn, DbRow } from "../lib/commands/database";
import { open_url_or_window } from "../lib/external-link";
import type { Page } from "../lib/types";
import { cell_text, display_date, is_checked, is_empty, link_target } from "./cells";
import { is_group_type } from "./columns";
import { OptionPill } from "./option-editors";
import {
  column_options,
  normalize_color,
  resolve_option,
  resolve_options,
  type ColorKey,
} from "./options";
import type { DatabaseActions, DatabaseData } from "./use-database";

export interface ViewProps {
  data: DatabaseData;
  /** The records that pass search and filters, in view order. */
  rows: readonly DbRow[];
  pages: readonly Page[];
  actions: DatabaseActions;
  onOpenDrawer: (rowId: string) => void;
}

/** The colour of a record's option in the first status or select column, or `fallback`. */
export function row_color(columns: readonly DbColumn[], row: DbRow, fallback: ColorKey): ColorKey {
  const column = columns.find((candidate) => is_group_type(candidate.colType));
  if (column === undefined) return fallback;
  const option = resolve_option(column_options(column), row.cells[column.id], false);
  return option === null ? fallback : normalize_color(option.color);
}

function Badge({
  column,
  row,
  actions,
}: {
  column: DbColumn;
  row: DbRow;
  actions: DatabaseActions;
}) {
  const value = row.cells[column.id];
  if (column.colType === "checkbox") {
    if (!is_checked(value)) return null;
    return (
      <button
        type="button"
        className="nb-db-badge is-check"
        title={`${column.name}: 已完成（点击切换）`}
        onClick={(event) => {
          event.stopPropagation();
          actions.edit_cell(row.id, column.id, false, true);
        }}
      >
        ✓ {column.name}
      </button>
    );
  }
  if (is_empty(column, value)) return null;
  switch (column.colType) {
    case "status":
    case "select": {
      const option = resolve_option(column_options(column), value, true);
      return option === null ? null : (
        <OptionPill option={option} dot={column.colType === "status"} />
      );
    }
    case "multi_select":
      return (
        <>
          {resolve_options(column_options(column), value, true).map((option) => (
            <OptionPill key={option.id} option={option} />
          ))}
        </>
      );
    case "date":
      return <span className="nb-db-badge">{display_date(value)}</span>;
    case "number":
      return (
        <span className="nb-db-badge">
          {column.name}: {cell_text(value)}
        </span>
      );
    case "url": {
      const target = link_target(cell_text(value));
      return (
        <button
          type="button"
          className="nb-db-badge is-link"
          title={cell_text(value)}
          disabled={target === null}
          onClick={(event) => {
            event.stopPropagation();
            if (target !== null) void open_url_or_window(target);
          }}
        >
          <Link size={11} /> {column.name}
        </button>
      );
    }
    default:
      return <span className="nb-db-badge">{cell_text(value)}</span>;
  }
}

export function Badges({
  columns,
  row,
  actions,
  skip,
}: {
  columns: readonly DbColumn[];
  row: DbRow;
  actions: DatabaseActions;
  skip?: string;
}) {
  return (
    <div className="nb-db-badges">
      {columns
        .filter((column) => column.colType !== "title" && column.id !== skip)
        .map((column) => (
          <Badge key={column.id} column={column} row={row} actions={actions} />
        ))}
    </div>
  );
}

/** What a view without the column it needs shows instead. */
export function NeedsColumn({
  lines,
  button,
  onCreate,
}: {
  lines: string[];
  button: string;
  onCreate: () => void;
}) {
  return (
    <div className="nb-db-needs">
      {lines.map((line) => (
        <p key={line}>{line}</p>
      ))}
      <button type="button" className="nb-btn nb-btn-primary" onClick={onCreate}>
        {button}
      </button>
    </div>
  );
}

/** A card's hover buttons: open the record's page, delete the record. */
export function CardButtons({
  rowId,
  actions,
  openTitle,
  deleteTitle,
}: {
  rowId: string;
  actions: DatabaseActions;
  openTitle: string;
  deleteTitle: string;
}) {
  return (
    <span className="nb-db-hover-buttons" onClick={(event) => event.stopPropagation()}>
      <button
        type="button"
        className="nb-db-icon-button"
        title={openTitle}
        onClick={() => void actions.open_row_page(rowId)}
      >
        <ExternalLink size={12} />
      </button>
      <button
        type="button"
        className="nb-db-icon-button"
        title={deleteTitle}
        onClick={() => actions.delete_row(rowId)}
      >
        <Trash2 size={12} />
      </button>
    </span>
  );
}
