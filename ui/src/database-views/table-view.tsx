// The table: a header with the column menus and resize handles, the rows near the visible part
// (fixed height, spacers for the rest), a last row to add a record and the footer figures.
import {
  memo,
  useCallback,
  useDeferredValue,
  useEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { Plus } from "lucide-react";
import type { DbColumn, DbRow } from "../lib/commands/database";
import type { Page } from "../lib/types";
import { aggregate, aggregates_for, default_aggregate, type AggregateKind } from "./aggregates";
import { clamp_width, shown_width } from "./columns";
import { ColumnEditor, ColumnIcon, NewColumnMenu } from "./column-menus";
import { Popover, useAnchor } from "./popover";
import { useItemWindow } from "./row-window";
import { ACTIONS_PX, TableRow } from "./table-row";
import { linked_page, type DatabaseActions } from "./use-database";

export const ROW_PX = 36;

interface TableViewProps {
  columns: DbColumn[];
  rows: readonly DbRow[];
  pages: readonly Page[];
  actions: DatabaseActions;
  footer: Record<string, AggregateKind>;
  onFooter: (colId: string, kind: AggregateKind) => void;
  onOpenDrawer: (rowId: string) => void;
  onSort: (colId: string, direction: "asc" | "desc") => void;
}

function HeaderCell({
  column,
  width,
  actions,
  onDrag,
  onSort,
}: {
  column: DbColumn;
  width: number;
  actions: DatabaseActions;
  onDrag: (width: number | null) => void;
  onSort: (direction: "asc" | "desc") => void;
}) {
  const editor = useAnchor();
  const start = (event: ReactPointerEvent<HTMLSpanElement>) => {
    event.preventDefault();
    event.stopPropagation();
    const handle = event.currentTarget;
    handle.setPointerCapture?.(event.pointerId);
    const from = event.clientX;
    const base = width;
    let current = base;
    const move = (next: PointerEvent) => {
      current = clamp_width(base + next.clientX - from);
      onDrag(current);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      onDrag(null);
      if (current !== column.width) actions.save_column({ ...column, width: current });
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return (
    <div className="nb-db-head-cell" role="columnheader" style={{ width }}>
      <button
        type="button"
        className="nb-db-head-button"
        title="点击编辑属性名称、类型或选项"
        onClick={(event) => editor.toggle(event.currentTarget)}
      >
        <ColumnIcon colType={column.colType} />
        <span className="nb-db-head-name" data-i18n-skip="">
          {column.name}
        </span>
      </button>
      <span className="nb-db-resize" title="拖拽调整列宽" onPointerDown={start} />
      {editor.anchor !== null && (
        <ColumnEditor
          anchor={editor.anchor}
          column={column}
          actions={actions}
          onSort={onSort}
          onClose={editor.close}
        />
      )}
    </div>
  );
}

// The figures follow typing at low priority (deferred rows), so a keystroke never waits for them.
const FooterCell = memo(function FooterCell({
  column,
  width,
  rows,
  kind,
  onFooter,
}: {
  column: DbColumn;
  width: number;
  rows: readonly DbRow[];
  kind: AggregateKind;
  onFooter: (colId: string, kind: AggregateKind) => void;
}) {
  const menu = useAnchor();
  const figure = aggregate(kind, column, rows);
  return (
    <div className="nb-db-foot-cell" style={{ width }}>
      <button
        type="button"
        className={`nb-db-foot-button ${figure === null ? "is-empty" : ""}`}
        onClick={(event) => menu.toggle(event.currentTarget)}
      >
        {figure === null ? (
          <span className="nb-db-foot-hint">计算</span>
        ) : (
          <>
            <span className="nb-db-foot-label">{figure.label}</span> {figure.value}
          </>
        )}
      </button>
      {menu.anchor !== null && (
        <Popover anchor={menu.anchor} onClose={menu.close} label="计算">
          <div className="nb-db-menu">
            {aggregates_for(column).map((entry) => (
              <button
                key={entry.kind}
                type="button"
                className={`nb-db-menu-item ${entry.kind === kind ? "is-active" : ""}`}
                onClick={() => {
                  onFooter(column.id, entry.kind);
                  menu.close();
                }}
              >
                {entry.label}
              </button>
            ))}
          </div>
        </Popover>
      )}
    </div>
  );
});

export function TableView(props: TableViewProps) {
  const { columns, rows, actions, pages } = props;
  const [dragging, setDragging] = useState<{ colId: string; width: number } | null>(null);
  const newColumn = useAnchor();
  const deferredRows = useDeferredValue(rows);
  const box = useRef<HTMLDivElement>(null);
  const range = useItemWindow(box, rows.length, ROW_PX, ROW_PX);
  const lastScroll = useRef(0);
  useEffect(() => {
    const element = box.current;
    if (element === null) return;
    const note = () => (lastScroll.current = performance.now());
    element.addEventListener("scroll", note, { passive: true });
    return () => element.removeEventListener("scroll", note);
  }, []);
  const widths = columns.map((column) =>
    dragging?.colId === column.id ? dragging.width : shown_width(column),
  );
  const widthsKey = widths.join(",");
  const [stableWidths, setStableWidths] = useState({ key: widthsKey, widths });
  if (stableWidths.key !== widthsKey) setStableWidths({ key: widthsKey, widths });
  // A row added with the button takes the caret in its name, so typing goes on there.
  const [focusRowId, setFocusRowId] = useState<string | null>(null);
  useEffect(() => {
    const element = box.current;
    const index = rows.findIndex((row) => row.id === focusRowId);
    if (element === null || index < 0) return;
    const bottom = (index + 2) * ROW_PX;
    if (bottom > element.scrollTop + element.clientHeight) {
      element.scrollTop = bottom - element.clientHeight;
    }
  }, [rows, focusRowId]);
  const focus_taken = useCallback(() => setFocusRowId(null), []);
  const add_row = async () => {
    const before = document.activeElement;
    const row = await actions.create_row();
    // A caret the user put elsewhere while the row was being made stays there.
    if (row !== null && document.activeElement === before) setFocusRowId(row.id);
  };
  const total = widths.reduce((sum, width) => sum + width, 0) + ACTIONS_PX + 40;

  return (
    <div className="nb-db-table-box" ref={box} role="table" aria-rowcount={rows.length}>
      <div className="nb-db-table" style={{ width: total }}>
        <div className="nb-db-head" role="row">
          {columns.map((column, index) => (
            <HeaderCell
              key={column.id}
              column={column}
              width={widths[index]!}
              actions={actions}
              onDrag={(width) => setDragging(width === null ? null : { colId: column.id, width })}
              onSort={(direction) => props.onSort(column.id, direction)}
            />
          ))}
          <div className="nb-db-head-cell is-actions" style={{ width: ACTIONS_PX + 40 }}>
            <button
              type="button"
              className="nb-db-icon-button"
              title="新建属性列"
              aria-label="新建属性列"
              onClick={(event) => newColumn.toggle(event.currentTarget)}
            >
              <Plus size={14} />
            </button>
            {newColumn.anchor !== null && (
              <NewColumnMenu
                anchor={newColumn.anchor}
                columns={columns}
                actions={actions}
                onClose={newColumn.close}
              />
            )}
          </div>
        </div>
        {rows.length === 0 && (
          <div className="nb-db-empty">暂无符合条件的记录，点击下方「+ 新建行」立即创建。</div>
        )}
        <div style={{ height: range.start * ROW_PX }} />
        {rows.slice(range.start, range.end).map((row) => (
          <TableRow
            key={row.id}
            row={row}
            columns={columns}
            widths={stableWidths.widths}
            linked={linked_page(pages, row) !== null}
            actions={actions}
            onOpenDrawer={props.onOpenDrawer}
            lastScroll={lastScroll}
            takeFocus={row.id === focusRowId}
            onFocusTaken={focus_taken}
          />
        ))}
        <div style={{ height: (rows.length - range.end) * ROW_PX }} />
        <button type="button" className="nb-db-new-row" onClick={() => void add_row()}>
          <Plus size={13} /> 新建行
        </button>
        <div className="nb-db-foot">
          {columns.map((column, index) => (
            <FooterCell
              key={column.id}
              column={column}
              width={widths[index]!}
              rows={deferredRows}
              kind={props.footer[column.id] ?? default_aggregate(column.colType)}
              onFooter={props.onFooter}
            />
          ))}
        </div>
      </div>
    </div>
  );
}
