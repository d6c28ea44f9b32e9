// The sidebar's ways into the template centre, the daily notes with their calendar, the to-do
// centre, and the recently visited pages.
import { useState, type ReactNode } from "react";
import "../workspace-lists/workspace-lists.css";
import { tooltip_unless_open } from "../../components/icon-button";
import type { Page } from "../../lib/types";
import { DayCalendar } from "../workspace-lists/day-calendar";
import { badge_text } from "../workspace-lists/todo-groups";
import type { WorkspaceLists } from "../workspace-lists/use-workspace-lists";

export interface SidebarListsProps {
  lists: WorkspaceLists;
  onOpenTemplates: () => void;
}

export function DailyQuickActions({ lists, onOpenTemplates }: SidebarListsProps) {
  const [calendarOpen, setCalendarOpen] = useState(false);
  return (
    <>
      <button type="button" className="nb-sidebar-quick-btn" onClick={onOpenTemplates}>
        模板中心
      </button>
      <div className="nb-sidebar-quick-pair">
        <button
          type="button"
          className="nb-sidebar-quick-btn"
          onClick={() => void lists.openDailyNote()}
        >
          今天 <kbd className="nb-kbd">Ctrl+Shift+D</kbd>
        </button>
        <button
          type="button"
          className="nb-icon-btn nb-day-calendar-toggle"
          title={tooltip_unless_open("按日期打开每日笔记", calendarOpen)}
          aria-label="每日笔记日历"
          aria-expanded={calendarOpen}
          onClick={() => setCalendarOpen(!calendarOpen)}
        >
          📅
        </button>
        {calendarOpen && (
          <DayCalendar
            dailyDates={lists.dailyDates}
            templateId={lists.dailyTemplateId}
            templates={lists.dailyTemplates}
            onPick={(date) => {
              setCalendarOpen(false);
              void lists.openDailyNote(date);
            }}
            onTemplate={(id) => void lists.setDailyTemplate(id)}
            onClose={() => setCalendarOpen(false)}
          />
        )}
      </div>
      <button
        type="button"
        className="nb-sidebar-quick-btn"
        onClick={() => void lists.openTodoCenter()}
      >
        待办
        {lists.todoBadge > 0 && (
          <span className="nb-todo-badge" title="已逾期和今天到期">
            {badge_text(lists.todoBadge)}
          </span>
        )}
      </button>
    </>
  );
}

export function RecentPagesSection(props: {
  pages: readonly Page[];
  onClear: () => void;
  row: (page: Page, extra: ReactNode) => ReactNode;
}) {
  if (props.pages.length === 0) return null;
  return (
    <section className="nb-sidebar-section" aria-label="最近访问">
      <div className="nb-sidebar-section-title">
        最近访问
        <button type="button" className="nb-link-btn" title="清空最近访问" onClick={props.onClear}>
          清空
        </button>
      </div>
      {props.pages.map((page) =>
        props.row(
          page,
          <span className="nb-recent-mark" aria-hidden="true">
            🕘
          </span>,
        ),
      )}
    </section>
  );
}
