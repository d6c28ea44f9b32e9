// "每日笔记日历": a month of days, each opening (or creating) that day's note.
import { useRef, useState } from "react";
import { useDismiss } from "../../components/use-press-outside";
import { is_english } from "../../lib/i18n";
import { date_key, month_grid } from "./day-grid";
import type { DailyTemplate } from "./use-daily-notes";

// i18n-keep: the Chinese calendar form; English has its own.
const WEEKDAYS_ZH = ["一", "二", "三", "四", "五", "六", "日"];
const WEEKDAYS_EN = ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"];

interface DayCalendarProps {
  dailyDates: Set<string>;
  templateId: string | null;
  templates: readonly DailyTemplate[];
  onPick: (date: Date) => void;
  onTemplate: (templateId: string | null) => void;
  onClose: () => void;
}

function month_label(year: number, month: number, english: boolean): string {
  // i18n-keep: the Chinese calendar form.
  if (!english) return `${year}年${month + 1}月`;
  const name = new Date(year, month, 1).toLocaleString("en-US", { month: "long" });
  return `${name} ${year}`;
}

export function DayCalendar(props: DayCalendarProps) {
  const today = new Date();
  const [shown, setShown] = useState({ year: today.getFullYear(), month: today.getMonth() });
  const rootRef = useRef<HTMLDivElement>(null);
  useDismiss(rootRef, true, props.onClose, ".nb-day-calendar-toggle");
  const english = is_english();
  const todayKey = date_key(today);

  const move = (step: number) =>
    setShown(({ year, month }) => {
      const next = new Date(year, month + step, 1);
      return { year: next.getFullYear(), month: next.getMonth() };
    });

  return (
    <div ref={rootRef} className="nb-day-calendar" role="dialog" aria-label="每日笔记日历">
      <div className="nb-day-calendar-head">
        <button
          type="button"
          className="nb-icon-btn"
          aria-label="上个月"
          title="上个月"
          onClick={() => move(-1)}
        >
          ‹
        </button>
        <span data-i18n-skip="">{month_label(shown.year, shown.month, english)}</span>
        <button
          type="button"
          className="nb-icon-btn"
          aria-label="下个月"
          title="下个月"
          onClick={() => move(1)}
        >
          ›
        </button>
      </div>
      <div className="nb-day-calendar-grid">
        {(english ? WEEKDAYS_EN : WEEKDAYS_ZH).map((name) => (
          <span key={name} className="nb-day-calendar-weekday" data-i18n-skip="">
            {name}
          </span>
        ))}
        {month_grid(shown.year, shown.month).map((day) => {
          const key = date_key(day);
          const hasNote = props.dailyDates.has(key);
          const classes = ["nb-day"];
          if (day.getMonth() !== shown.month) classes.push("is-outside");
          if (key === todayKey) classes.push("is-today");
          if (hasNote) classes.push("has-note");
          return (
            <button
              key={key}
              type="button"
              className={classes.join(" ")}
              title={`${key}：${hasNote ? "打开这天的笔记" : "新建这天的笔记"}`}
              onClick={() => props.onPick(day)}
            >
              {day.getDate()}
            </button>
          );
        })}
      </div>
      <div className="nb-day-calendar-foot">
        <button
          type="button"
          className="nb-btn"
          onClick={() => {
            setShown({ year: today.getFullYear(), month: today.getMonth() });
            props.onPick(today);
          }}
        >
          今天
        </button>
        <label>
          新笔记模板
          <select
            value={props.templateId ?? ""}
            onChange={(event) => props.onTemplate(event.target.value || null)}
          >
            <option value="">空白页</option>
            {props.templates.map((template) => (
              <option key={template.id} value={template.id}>
                {template.title}
              </option>
            ))}
          </select>
        </label>
      </div>
    </div>
  );
}
