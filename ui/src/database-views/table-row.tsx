// One record of the table. A row that enters while the table scrolls is first shown as text (its
// fields, pills and buttons look the same but are not built) and becomes editable when the browser
// is idle, when the pointer comes onto it, or at once when Tab reaches one of its text cells:
// building fields is what made a fast scroll drop frames. The row is keyed by its record, so a
// field is only ever built over its own record's value.
import {
  memo,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from "react";
import { ExternalLink, FileText, PanelRight, Trash2, X } from "lucide-react";
import type { DbColumn, DbRow } from "../lib/commands/database";
import { CellEditor, CellField, is_text_field } from "./cell-editors";
import { cell_text, display_date } from "./cells";
import { when_idle } from "./idle-jobs";
import { chosen_options, OptionPill } from "./option-editors";
import type { DatabaseActions } from "./use-database";

export const ACTIONS_PX = 44;

/** How long after the last scroll event a row that appears still starts as text. */
const SCROLL_QUIET_MS = 200;

const scrolled_lately = (lastScroll: RefObject<number>) =>
  performance.now() - (lastScroll.current ?? 0) < SCROLL_QUIET_MS;

export interface RowProps {
  row: DbRow;
  columns: DbColumn[];
  widths: readonly number[];
  linked: boolean;
  actions: DatabaseActions;
  onOpenDrawer: (rowId: string) => void;
  /** `performance.now()` of the table's last scroll event. */
  lastScroll: RefObject<number>;
  /** The row was just added: its name field takes the caret once shown. */
  takeFocus?: boolean;
  onFocusTaken?: () => void;
}

/** A text cell's value as its field shows it; reaching it with Tab builds the field. */
function TextPreview({
  column,
  text,
  onWake,
}: {
  column: DbColumn;
  text: string;
  onWake: (colId: string) => void;
}) {
  const title = column.colType === "title";
  const classes = [
    "nb-db-field",
    "is-preview",
    title ? "nb-db-title-field" : "",
    column.colType === "number" ? "is-number" : "",
    column.colType === "url" ? "is-link" : "",
    title && text === "" ? "is-placeholder" : "",
  ];
  return (
    <span
      className={classes.join(" ")}
      tabIndex={0}
      aria-label={column.name}
      onMouseDown={(event) => {
        // The field built in its place takes the focus instead.
        event.preventDefault();
        onWake(column.id);
      }}
      onFocus={() => onWake(column.id)}
    >
      {title && text === "" ? "未命名" : text}
    </span>
  );
}

/** What a cell that is not a text field shows, without its controls. */
function CellPreview({ column, value }: { column: DbColumn; value: unknown }) {
  if (column.colType === "date") return <span className="nb-db-date">{display_date(value)}</span>;
  const multi = column.colType === "multi_select";
  return (
    <span className="nb-db-option-cell">
      {chosen_options(column, value).map((option) => (
        <OptionPill key={option.id} option={option} dot={column.colType === "status"}>
          {multi && (
            <span className="nb-db-pill-remove">
              <X size={10} />
            </span>
          )}
        </OptionPill>
      ))}
    </span>
  );
}

export const TableRow = memo(function TableRow({
  row,
  columns,
  widths,
  linked,
  actions,
  onOpenDrawer,
  lastScroll,
  takeFocus = false,
  onFocusTaken,
}: RowProps) {
  // The row's buttons are built only while the pointer or focus is on it: fewer elements per row
  // keep scrolling through thousands of records smooth.
  const [active, setActive] = useState(false);
  const [editable, setEditable] = useState(() => !scrolled_lately(lastScroll));
  const focusColumn = useRef<string | null>(null);
  const element = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (editable) return;
    // Fields are built once the table has come to rest, never during a scroll.
    return when_idle(() => {
      if (scrolled_lately(lastScroll)) return false;
      setEditable(true);
      return true;
    });
  }, [editable, lastScroll]);

  useLayoutEffect(() => {
    const colId = focusColumn.current;
    focusColumn.current = null;
    if (!editable || colId === null) return;
    const cell = [...(element.current?.children ?? [])].find(
      (child) => (child as HTMLElement).dataset.colId === colId,
    );
    const field = cell?.querySelector("input");
    if (field === null || field === undefined) return;
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
  }, [editable]);

  const wake = (colId: string) => {
    focusColumn.current = colId;
    setEditable(true);
  };

  if (takeFocus && !editable) setEditable(true);
  useLayoutEffect(() => {
    if (!takeFocus || !editable) return;
    onFocusTaken?.();
    element.current?.querySelector<HTMLInputElement>(".nb-db-cell.is-title input")?.focus();
  }, [takeFocus, editable, onFocusTaken]);

  return (
    <div
      ref={element}
      className="nb-db-row"
      role="row"
      data-row-id={row.id}
      onMouseEnter={() => {
        setActive(true);
        setEditable(true);
      }}
      onMouseLeave={() => setActive(false)}
      onFocus={() => setActive(true)}
    >
      {columns.map((column, index) => {
        const onEdit = (value: unknown, final: boolean) =>
          actions.edit_cell(row.id, column.id, value, final);
        const width = widths[index];
        const preview = !editable;
        const title = column.colType === "title";
        const text =
          preview && is_text_field(column.colType) ? cell_text(row.cells[column.id]) : "";
        let field: ReactNode;
        if (preview && is_text_field(column.colType)) {
          field = <TextPreview column={column} text={text} onWake={wake} />;
        } else if (title) {
          field = (
            <CellField
              value={cell_text(row.cells[column.id])}
              className="nb-db-title-field"
              placeholder="未命名"
              label={column.name}
              onEdit={onEdit}
            />
          );
        } else if (preview && column.colType !== "checkbox") {
          field = <CellPreview column={column} value={row.cells[column.id]} />;
        } else {
          field = (
            <CellEditor
              column={column}
              value={row.cells[column.id]}
              variant="table"
              actions={actions}
              onEdit={onEdit}
            />
          );
        }
        return (
          <div
            key={column.id}
            className={title ? "nb-db-cell is-title" : "nb-db-cell"}
            role="cell"
            style={{ width }}
            data-col-id={column.id}
          >
            {field}
            {title && row.linkedPageId !== null && (
              <span className="nb-db-linked-mark" title="已关联独立 Vorpen 页面">
                <FileText size={12} />
              </span>
            )}
            {title && active && (
              <span className="nb-db-hover-buttons">
                {/* Pointer shortcuts: Tab goes on to the next column's field. */}
                <button
                  type="button"
                  className="nb-db-hover-button"
                  tabIndex={-1}
                  title="侧边预览属性"
                  onClick={() => onOpenDrawer(row.id)}
                >
                  <PanelRight size={12} /> <span className="nb-db-hover-label">详情</span>
                </button>
                <button
                  type="button"
                  className="nb-db-hover-button"
                  tabIndex={-1}
                  title={linked ? "打开关联页面" : "创建并打开完整 Vorpen 页面"}
                  onClick={() => void actions.open_row_page(row.id)}
                >
                  <ExternalLink size={12} /> <span className="nb-db-hover-label">打开页面</span>
                </button>
              </span>
            )}
          </div>
        );
      })}
      <div className="nb-db-cell is-actions" style={{ width: ACTIONS_PX }}>
        {active && (
          <button
            type="button"
            className="nb-db-icon-button"
            title="删除此行记录"
            aria-label="删除此行记录"
            onClick={() => actions.delete_row(row.id)}
          >
            <Trash2 size={13} />
          </button>
        )}
      </div>
    </div>
  );
});
