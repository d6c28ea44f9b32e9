// The timeline: records as bars from their start to their end date over a window of days. The
// end column is the one view setting kept in this browser's storage.
import { useRef, useState } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import type { DbRow } from "../lib/commands/database";
import { read_date } from "./cells";
import { date_column } from "./columns";
import {
  add_days,
  day_header,
  is_weekend,
  timeline_place,
  today_text,
  ZOOMS,
  type TimelineZoom,
} from "./dates";
import { useItemWindow } from "./row-window";
import { row_title } from "./use-database";
import { NeedsColumn, row_color, type ViewProps } from "./view-parts";

const LABEL_PX = 200;
const LANE_PX = 34;
// A bar narrower than this shows its title beside it: inside, a day's bar held two letters.
const TITLE_INSIDE_PX = 120;

export function end_key(pageId: string): string {
  return `quirlo.db.timelineEnd.${pageId}`;
}

function stored_end(pageId: string): string | null {
  try {
    return localStorage.getItem(end_key(pageId));
  } catch {
    return null;
  }
}

export function TimelineView(props: ViewProps & { pageId: string }) {
  const { data, rows, actions, pageId } = props;
  const today = today_text();
  const [zoom, setZoom] = useState<TimelineZoom>("week");
  const [start, setStart] = useState(() => add_days(today, -7));
  const [endId, setEndId] = useState(() => stored_end(pageId));
  const box = useRef<HTMLDivElement>(null);
  const column = date_column(data.columns, data.groupByColId);
  const listed: { row: DbRow; date: string }[] = [];
  let unstarted = 0;
  if (column !== null) {
    for (const row of rows) {
      const date = read_date(row.cells[column.id]);
      if (date === null) unstarted += 1;
      else listed.push({ row, date });
    }
    listed.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  }
  const range = useItemWindow(box, listed.length, LANE_PX, LANE_PX, 10);
  if (column === null) {
    return (
      <NeedsColumn
        lines={["时间线视图需要「日期」列：一个做开始日期，可选再加一个做结束日期。"]}
        button="添加日期列"
        onCreate={() => void actions.create_view_column("date")}
      />
    );
  }
  const dateColumns = data.columns.filter((candidate) => candidate.colType === "date");
  const end =
    dateColumns.find((candidate) => candidate.id === endId && candidate.id !== column.id) ?? null;
  const choose_end = (id: string) => {
    setEndId(id === "" ? null : id);
    try {
      if (id === "") localStorage.removeItem(end_key(pageId));
      else localStorage.setItem(end_key(pageId), id);
    } catch {
      // Without storage the choice lasts while the view is open.
    }
  };
  const { days, dayPx, step, todayLead } = ZOOMS[zoom];
  const dates = Array.from({ length: days }, (_, index) => add_days(start, index));
  const todayIndex = dates.indexOf(today);
  const width = LABEL_PX + days * dayPx;

  return (
    <div className="nb-db-timeline">
      <div className="nb-db-view-bar">
        {(Object.keys(ZOOMS) as TimelineZoom[]).map((level) => (
          <button
            key={level}
            type="button"
            className={`nb-btn ${zoom === level ? "is-active" : ""}`}
            onClick={() => setZoom(level)}
          >
            {ZOOMS[level].label}
          </button>
        ))}
        <button
          type="button"
          className="nb-db-icon-button"
          title="往前"
          aria-label="往前"
          onClick={() => setStart(add_days(start, -step))}
        >
          <ChevronLeft size={14} />
        </button>
        <button
          type="button"
          className="nb-btn"
          onClick={() => setStart(add_days(today, -todayLead))}
        >
          今天
        </button>
        <button
          type="button"
          className="nb-db-icon-button"
          title="往后"
          aria-label="往后"
          onClick={() => setStart(add_days(start, step))}
        >
          <ChevronRight size={14} />
        </button>
        <select
          className="nb-input"
          aria-label="开始日期列"
          value={column.id}
          onChange={(event) => actions.set_group(event.target.value)}
        >
          {dateColumns.map((candidate) => (
            <option key={candidate.id} value={candidate.id} data-i18n-skip="">
              {candidate.name}
            </option>
          ))}
        </select>
        <span className="nb-db-muted">→</span>
        <select
          className="nb-input"
          aria-label="结束日期列"
          value={end?.id ?? ""}
          onChange={(event) => choose_end(event.target.value)}
        >
          <option value="">（同一天）</option>
          {dateColumns
            .filter((candidate) => candidate.id !== column.id)
            .map((candidate) => (
              <option key={candidate.id} value={candidate.id} data-i18n-skip="">
                {candidate.name}
              </option>
            ))}
        </select>
        {unstarted > 0 && <span className="nb-db-muted">{unstarted} 条没有开始日期</span>}
      </div>
      {listed.length === 0 && (
        <p className="nb-db-empty">这段时间没有记录，用左右箭头看看别的时间。</p>
      )}
      <div className="nb-db-timeline-box" ref={box}>
        <div className="nb-db-timeline-canvas" style={{ width }}>
          <div className="nb-db-timeline-head" style={{ height: LANE_PX }}>
            <div className="nb-db-timeline-label">记录</div>
            {dates.map((date, index) => (
              <div
                key={date}
                className={`nb-db-timeline-day ${is_weekend(date) ? "is-weekend" : ""} ${date === today ? "is-today" : ""}`}
                style={{ width: dayPx }}
                data-i18n-skip=""
              >
                {day_header(date, index, zoom)}
              </div>
            ))}
          </div>
          <div style={{ height: range.start * LANE_PX }} />
          {listed.slice(range.start, range.end).map(({ row }) => {
            const title = row_title(data.columns, row) || "未命名";
            const place = timeline_place(
              row.cells[column.id],
              end === null ? null : row.cells[end.id],
              start,
              days,
              dayPx,
            );
            return (
              <div
                key={row.id}
                className="nb-db-timeline-row"
                style={{ height: LANE_PX }}
                data-row-id={row.id}
              >
                <button
                  type="button"
                  className="nb-db-timeline-label"
                  onClick={() => props.onOpenDrawer(row.id)}
                >
                  <span data-i18n-skip="">{title}</span>
                </button>
                <div className="nb-db-timeline-track" style={{ width: days * dayPx }}>
                  {todayIndex >= 0 && (
                    <span
                      className="nb-db-today-line"
                      style={{ left: todayIndex * dayPx + dayPx / 2 }}
                    />
                  )}
                  {place?.kind === "bar" && place.width < TITLE_INSIDE_PX && (
                    <span
                      className="nb-db-bar-title"
                      style={{ left: place.left + place.width + 6 }}
                      data-i18n-skip=""
                    >
                      {title}
                    </span>
                  )}
                  {place?.kind === "bar" && (
                    <button
                      type="button"
                      className={`nb-db-bar nb-db-hued is-${row_color(data.columns, row, "blue")} ${place.cutStart ? "is-cut-start" : ""} ${place.cutEnd ? "is-cut-end" : ""}`}
                      style={{ left: place.left, width: place.width }}
                      title={
                        place.days > 1
                          ? `${title}：${place.start} → ${place.end}（${place.days} 天）`
                          : `${title}：${place.start}`
                      }
                      onClick={() => props.onOpenDrawer(row.id)}
                    >
                      {place.width >= TITLE_INSIDE_PX && <span data-i18n-skip="">{title}</span>}
                    </button>
                  )}
                  {place?.kind === "after" && (
                    <span className="nb-db-outside is-after">{place.start} →</span>
                  )}
                  {place?.kind === "before" && <span className="nb-db-outside">← {place.end}</span>}
                </div>
              </div>
            );
          })}
          <div style={{ height: (listed.length - range.end) * LANE_PX }} />
        </div>
      </div>
    </div>
  );
}
