// The calendar: a month grid from Monday, records placed by their date column; chips move to
// another day by dragging.
import { useState } from "react";
import { ChevronLeft, ChevronRight, Plus } from "lucide-react";
import type { DbRow } from "../lib/commands/database";
import { read_date } from "./cells";
import { date_column } from "./columns";
import { month_weeks, today_text } from "./dates";
import { is_english } from "../lib/i18n";
import { row_title } from "./use-database";
import { NeedsColumn, row_color, type ViewProps } from "./view-parts";

// i18n-keep: the Chinese calendar form; English has its own.
const WEEKDAYS_ZH = ["一", "二", "三", "四", "五", "六", "日"];
const WEEKDAYS_EN = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];

function month_label(year: number, month: number): string {
  // i18n-keep: the Chinese calendar form.
  if (!is_english()) return `${year}年${month}月`;
  return `${new Date(year, month - 1, 1).toLocaleString("en-US", { month: "long" })} ${year}`;
}
const SHOWN_PER_DAY = 3;
const DRAG_TYPE = "text/plain";

export function CalendarView(
  props: ViewProps & { onCreateInDrawer: (cells: Record<string, unknown>) => void },
) {
  const { data, rows, actions } = props;
  const today = today_text();
  const [month, setMonth] = useState(() => ({
    year: Number(today.slice(0, 4)),
    month: Number(today.slice(5, 7)),
  }));
  const [expanded, setExpanded] = useState<string | null>(null);
  const column = date_column(data.columns, data.groupByColId);
  if (column === null) {
    return (
      <NeedsColumn
        lines={["日历视图需要一个「日期」列，记录会按这个日期排在月历上。"]}
        button="添加日期列"
        onCreate={() => void actions.create_view_column("date")}
      />
    );
  }
  const dateColumns = data.columns.filter((candidate) => candidate.colType === "date");
  const byDay = new Map<string, DbRow[]>();
  let undated = 0;
  for (const row of rows) {
    const date = read_date(row.cells[column.id]);
    if (date === null) undated += 1;
    else {
      const listed = byDay.get(date);
      if (listed === undefined) byDay.set(date, [row]);
      else listed.push(row);
    }
  }
  const step = (delta: number) =>
    setMonth(({ year, month: m }) => {
      const index = year * 12 + (m - 1) + delta;
      return { year: Math.floor(index / 12), month: (index % 12) + 1 };
    });
  const prefix = `${month.year}-${String(month.month).padStart(2, "0")}`;
  return (
    <div className="nb-db-calendar">
      <div className="nb-db-view-bar">
        <button
          type="button"
          className="nb-db-icon-button"
          title="上个月"
          aria-label="上个月"
          onClick={() => step(-1)}
        >
          <ChevronLeft size={14} />
        </button>
        <button
          type="button"
          className="nb-db-icon-button"
          title="下个月"
          aria-label="下个月"
          onClick={() => step(1)}
        >
          <ChevronRight size={14} />
        </button>
        <button
          type="button"
          className="nb-btn"
          onClick={() =>
            setMonth({ year: Number(today.slice(0, 4)), month: Number(today.slice(5, 7)) })
          }
        >
          今天
        </button>
        <span className="nb-db-month-label" data-i18n-skip="">
          {month_label(month.year, month.month)}
        </span>
        {undated > 0 && <span className="nb-db-muted">{undated} 条没有日期</span>}
        {dateColumns.length > 1 && (
          <select
            className="nb-input"
            aria-label="日期列"
            value={column.id}
            onChange={(event) => actions.set_group(event.target.value)}
          >
            {dateColumns.map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {`按 ${candidate.name} 排列`}
              </option>
            ))}
          </select>
        )}
      </div>
      <div className="nb-db-calendar-grid">
        {(is_english() ? WEEKDAYS_EN : WEEKDAYS_ZH).map((day) => (
          <div key={day} className="nb-db-weekday" data-i18n-skip="">
            {day}
          </div>
        ))}
        {month_weeks(month.year, month.month)
          .flat()
          .map((date) => {
            const listed = byDay.get(date) ?? [];
            const open = expanded === date;
            const shown = open ? listed : listed.slice(0, SHOWN_PER_DAY);
            return (
              <div
                key={date}
                className={`nb-db-day ${date.startsWith(prefix) ? "" : "is-outside"} ${date === today ? "is-today" : ""}`}
                data-date={date}
                onDragOver={(event) => event.preventDefault()}
                onDrop={(event) => {
                  event.preventDefault();
                  const rowId = event.dataTransfer.getData(DRAG_TYPE);
                  if (rowId !== "") actions.edit_cell(rowId, column.id, date, true);
                }}
              >
                <div className="nb-db-day-head">
                  <span className="nb-db-day-number">{Number(date.slice(8))}</span>
                  <button
                    type="button"
                    className="nb-db-icon-button nb-db-day-add"
                    title={`在 ${date} 新建记录`}
                    onClick={() => props.onCreateInDrawer({ [column.id]: date })}
                  >
                    <Plus size={12} />
                  </button>
                </div>
                {shown.map((row) => (
                  <button
                    key={row.id}
                    type="button"
                    draggable
                    data-i18n-skip=""
                    data-row-id={row.id}
                    className={`nb-db-chip nb-db-hued is-${row_color(data.columns, row, "gray")}`}
                    onDragStart={(event) => event.dataTransfer.setData(DRAG_TYPE, row.id)}
                    onClick={() => props.onOpenDrawer(row.id)}
                  >
                    {row_title(data.columns, row) || "未命名"}
                  </button>
                ))}
                {listed.length > SHOWN_PER_DAY && (
                  <button
                    type="button"
                    className="nb-db-more"
                    onClick={() => setExpanded(open ? null : date)}
                  >
                    {open ? "收起" : `还有 ${listed.length - SHOWN_PER_DAY} 条`}
                  </button>
                )}
              </div>
            );
          })}
      </div>
    </div>
  );
}
