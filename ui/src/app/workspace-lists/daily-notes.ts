// The daily-note bookkeeping (setting "dailyNotes") and where a date's note is found or filed.
import { pages_by_id } from "../../lib/page-list";
import type { CreatePageInput, Page } from "../../lib/types";
import { daily_note_title, date_key } from "./day-grid";

export const DAILY_NOTES_SETTING = "dailyNotes";
export const DAILY_ROOT_TITLE = "每日笔记";

export interface DailyNotesSetting {
  rootId: string | null;
  map: Record<string, string>;
  templateId: string | null;
}

const text_or_null = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);

/** Whatever cannot be read takes its default. */
export function read_daily_notes(text: string | undefined): DailyNotesSetting {
  let value: unknown;
  try {
    value = JSON.parse(text ?? "null");
  } catch {
    value = null;
  }
  const record =
    typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  const map: Record<string, string> = {};
  if (typeof record.map === "object" && record.map !== null && !Array.isArray(record.map)) {
    for (const [key, id] of Object.entries(record.map)) if (typeof id === "string") map[key] = id;
  }
  return { rootId: text_or_null(record.rootId), map, templateId: text_or_null(record.templateId) };
}

/** Keys of the recorded notes that still exist. */
export function daily_dates(setting: DailyNotesSetting, pages: readonly Page[]): Set<string> {
  const live = pages_by_id(pages);
  return new Set(Object.keys(setting.map).filter((key) => live.has(setting.map[key]!)));
}

export interface DailyNoteLookup {
  rootId: string | null;
  noteId: string | null;
}

/** The note of `key` among the live pages, and the root new notes go under. */
export function find_daily_note(
  setting: DailyNotesSetting,
  pages: readonly Page[],
  key: string,
): DailyNoteLookup {
  const live = pages_by_id(pages);
  const root =
    setting.rootId !== null && live.has(setting.rootId)
      ? setting.rootId
      : (pages.find((page) => page.parentId === null && page.title === DAILY_ROOT_TITLE)?.id ??
        null);
  const mapped = setting.map[key];
  if (mapped !== undefined && live.has(mapped)) return { rootId: root, noteId: mapped };
  if (root === null) return { rootId: null, noteId: null };
  const child = pages.find((page) => page.parentId === root && page.title.startsWith(key));
  return { rootId: root, noteId: child?.id ?? null };
}

export interface DailyNoteStore {
  read_setting: () => Promise<string | undefined>;
  write_setting: (text: string) => Promise<unknown>;
  list_pages: () => Promise<Page[]>;
  create_page: (input: CreatePageInput) => Promise<Page>;
}

/** Finds or creates the note of `date` and records it; answers the note's id. */
export async function ensure_daily_note(store: DailyNoteStore, date: Date): Promise<string> {
  const setting = read_daily_notes(await store.read_setting());
  const pages = await store.list_pages();
  const key = date_key(date);
  const found = find_daily_note(setting, pages, key);
  let rootId = found.rootId;
  let noteId = found.noteId;
  if (noteId === null) {
    rootId ??= (
      await store.create_page({
        parentId: null,
        title: DAILY_ROOT_TITLE,
        icon: "📅",
        pageType: "doc",
      })
    ).id;
    const input = {
      parentId: rootId,
      title: daily_note_title(date),
      icon: "📝",
      pageType: "doc",
      templateId: setting.templateId,
    };
    noteId = (await store.create_page(input)).id;
  }
  const next = {
    ...setting,
    rootId: rootId ?? setting.rootId,
    map: { ...setting.map, [key]: noteId },
  };
  await store.write_setting(JSON.stringify(next));
  return noteId;
}
