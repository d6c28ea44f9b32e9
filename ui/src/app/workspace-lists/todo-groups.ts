// Reading due times leniently and sorting open to-dos into the groups of the to-do centre.

import type { OpenTodo, PageDetail } from "../../lib/types";

export type { OpenTodo };

export type DueGroup = "overdue" | "today" | "upcoming" | "later" | "none";

export const DUE_GROUPS: readonly { id: DueGroup; label: string }[] = [
  { id: "overdue", label: "已逾期" },
  { id: "today", label: "今天" },
  { id: "upcoming", label: "未来 7 天" },
  { id: "later", label: "以后" },
  { id: "none", label: "没有设时间" },
];

const DUE_START = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2}))?/;
const DEFAULT_HOUR = 9;
const DAY_MS = 86_400_000;

/**
 * The local moment of a due text: a date, optionally "T" or a blank and "HH:MM", and anything
 * after that ignored; a bare date is 09:00. Anything else, or an impossible date, is no due time.
 */
export function read_due(text: string | null | undefined): Date | null {
  if (typeof text !== "string") return null;
  const match = DUE_START.exec(text.trim());
  if (match === null) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const hour = match[4] === undefined ? DEFAULT_HOUR : Number(match[4]);
  const minute = match[5] === undefined ? 0 : Number(match[5]);
  if (hour > 23 || minute > 59) return null;
  const due = new Date(year, month - 1, day, hour, minute);
  const sameDay =
    due.getFullYear() === year && due.getMonth() === month - 1 && due.getDate() === day;
  return sameDay ? due : null;
}

function local_midnight(moment: Date): number {
  return new Date(moment.getFullYear(), moment.getMonth(), moment.getDate()).getTime();
}

export function due_group(dueAt: string | null, now: Date): DueGroup {
  const due = read_due(dueAt);
  if (due === null) return "none";
  if (due.getTime() < now.getTime()) return "overdue";
  const days = Math.round((local_midnight(due) - local_midnight(now)) / DAY_MS);
  if (days === 0) return "today";
  return days <= 7 ? "upcoming" : "later";
}

export interface TodoGroup {
  id: DueGroup;
  label: string;
  items: OpenTodo[];
}

/** Non-empty groups in their fixed order; within one, by due moment (equal ones keep their order). */
export function group_todos(todos: readonly OpenTodo[], now: Date, onlyTimed = false): TodoGroup[] {
  // Each due text is read once: the centre regroups thousands of to-dos on every refresh.
  const read = todos.map((todo) => ({
    todo,
    group: due_group(todo.dueAt, now),
    moment: read_due(todo.dueAt)?.getTime() ?? Infinity,
  }));
  return DUE_GROUPS.filter((group) => !(onlyTimed && group.id === "none"))
    .map((group) => ({
      ...group,
      items: read
        .filter((entry) => entry.group === group.id)
        .sort((a, b) => a.moment - b.moment)
        .map((entry) => entry.todo),
    }))
    .filter((group) => group.items.length > 0);
}

/** Overdue and due-today to-dos: what the sidebar's badge counts. */
export function todo_badge(todos: readonly OpenTodo[], now: Date): number {
  return todos.filter((todo) => {
    const group = due_group(todo.dueAt, now);
    return group === "overdue" || group === "today";
  }).length;
}

export function badge_text(count: number): string {
  return count > 99 ? "99+" : String(count);
}

/** True when both lists hold the same to-dos, field for field, in the same order. */
export function same_todos(held: readonly OpenTodo[], listed: readonly OpenTodo[]): boolean {
  return (
    held.length === listed.length &&
    held.every((todo, index) => {
      const other = listed[index]!;
      return (
        todo.blockId === other.blockId &&
        todo.pageId === other.pageId &&
        todo.pageTitle === other.pageTitle &&
        todo.pageIcon === other.pageIcon &&
        todo.text === other.text &&
        todo.dueAt === other.dueAt
      );
    })
  );
}

/**
 * What the open to-dos can take from the open page: its title and icon and its to-do blocks as
 * the list shows them. Equal keys mean a save of the page changed no open to-do.
 */
export function page_todos_key(detail: PageDetail | null): string {
  if (detail === null) return "";
  const todos = detail.blocks
    .filter((block) => block.blockType === "todo")
    .map((block) => [block.id, block.plainText, block.props.checked === true, block.props.dueAt]);
  return JSON.stringify([detail.page.id, detail.page.title, detail.page.icon, todos]);
}

export const todo_text = (todo: OpenTodo) => todo.text || "（未命名待办）";
export const todo_page_title = (todo: OpenTodo) => todo.pageTitle || "无标题";

/** A group as far as it falls inside a window of its lines. */
export interface ShownGroup {
  group: TodoGroup;
  heading: boolean;
  items: OpenTodo[];
}

/**
 * The groups laid out as one line per heading and per to-do; what of them lies in lines
 * [start, end). Groups entirely outside are left out.
 */
export function shown_groups(
  groups: readonly TodoGroup[],
  start: number,
  end: number,
): ShownGroup[] {
  const shown: ShownGroup[] = [];
  let line = 0;
  for (const group of groups) {
    const first = line;
    line += 1 + group.items.length;
    if (line <= start || first >= end) continue;
    shown.push({
      group,
      heading: first >= start,
      items: group.items.slice(Math.max(0, start - first - 1), Math.max(0, end - first - 1)),
    });
  }
  return shown;
}

export function group_lines(groups: readonly TodoGroup[]): number {
  return groups.reduce((lines, group) => lines + 1 + group.items.length, 0);
}
