// One round of the reminder loop: which due to-dos are announced and which keys are remembered.
import { read_due, type OpenTodo } from "./todo-groups";

export const FIRED_STORAGE_KEY = "quirlo.reminders.fired";
export const FIRED_LIMIT = 500;
const STALE_MS = 12 * 3_600_000;

export function read_fired(text: string | null): string[] {
  try {
    const value: unknown = JSON.parse(text ?? "[]");
    return Array.isArray(value)
      ? value.filter((item): item is string => typeof item === "string")
      : [];
  } catch {
    return [];
  }
}

export interface ReminderRound {
  announce: OpenTodo[];
  /** The set to write back (its last 500 keys), or null when nothing was added. */
  fired: string[] | null;
}

/**
 * Due to-dos not yet handled are remembered by "<blockId>@<dueAt>"; those that fell due more
 * than 12 hours before the loop started are remembered without a word.
 */
export function reminder_round(
  todos: readonly OpenTodo[],
  fired: readonly string[],
  now: Date,
  startedAt: Date,
): ReminderRound {
  const seen = new Set(fired);
  const kept = [...fired];
  const announce: OpenTodo[] = [];
  for (const todo of todos) {
    const due = read_due(todo.dueAt);
    if (due === null || due.getTime() > now.getTime()) continue;
    const key = `${todo.blockId}@${todo.dueAt}`;
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(key);
    if (due.getTime() >= startedAt.getTime() - STALE_MS) announce.push(todo);
  }
  return { announce, fired: kept.length > fired.length ? kept.slice(-FIRED_LIMIT) : null };
}
