// Window preferences read from the settings map at start. Every reader tolerates a missing or
// damaged value and falls back to the default.
import { DEFAULT_EDITOR_PREFERENCES, type EditorPreferences } from "../editor/model/preferences";
import { is_sort_mode, type SortMode } from "../lib/page-tree";

export type { EditorPreferences, ViewMode } from "../editor/model/preferences";

export type ThemePreference = "light" | "dark" | "sepia" | "system";
export type FontStyle = "sans" | "serif" | "mono" | "custom";

export const THEME_MODES: readonly { id: ThemePreference; label: string }[] = [
  { id: "light", label: "浅色" },
  { id: "dark", label: "深色" },
  { id: "sepia", label: "护眼" },
  { id: "system", label: "跟随系统" },
];

export interface WindowPreferences {
  theme: ThemePreference | null;
  fontStyle: FontStyle;
  editorFontSize: number;
  editorLineHeight: number;
  adaptiveWidth: boolean;
  showStatusBar: boolean;
  sidebarCollapsed: boolean;
  sortMode: SortMode;
  pinnedPages: string[];
  editorPreferences: EditorPreferences;
  wordGoals: Record<string, number>;
}

function parse_json(text: string | undefined): unknown {
  if (text === undefined) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function is_theme_preference(value: unknown): value is ThemePreference {
  return value === "light" || value === "dark" || value === "sepia" || value === "system";
}

function number_in(text: string | undefined, low: number, high: number): number | null {
  if (text === undefined || text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) && value >= low && value <= high ? value : null;
}

function string_list(value: unknown): string[] {
  return Array.isArray(value)
    ? value.filter((item): item is string => typeof item === "string")
    : [];
}

function editor_preferences(value: unknown): EditorPreferences {
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    return DEFAULT_EDITOR_PREFERENCES;
  }
  const merged = { ...DEFAULT_EDITOR_PREFERENCES };
  const source = value as Record<string, unknown>;
  for (const key of Object.keys(merged) as (keyof EditorPreferences)[]) {
    const candidate = source[key];
    if (typeof candidate === typeof DEFAULT_EDITOR_PREFERENCES[key]) {
      (merged as Record<string, unknown>)[key] = candidate;
    }
  }
  if (!["wysiwyg", "source", "split"].includes(merged.viewMode)) merged.viewMode = "wysiwyg";
  return merged;
}

function word_goals(value: unknown): Record<string, number> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  return Object.fromEntries(
    Object.entries(value).filter(
      (entry): entry is [string, number] => typeof entry[1] === "number" && entry[1] > 0,
    ),
  );
}

/** Reads the preferences; `fresh` windows keep the sidebar collapsed and ignore its setting. */
export function read_preferences(
  settings: Readonly<Record<string, string>>,
  fresh: boolean,
): WindowPreferences {
  const fontStyle = settings.fontStyle;
  return {
    theme: is_theme_preference(settings.theme) ? settings.theme : null,
    fontStyle:
      fontStyle === "serif" || fontStyle === "mono" || fontStyle === "custom" ? fontStyle : "sans",
    editorFontSize: number_in(settings.editorFontSize, 14, 20) ?? 16,
    editorLineHeight: number_in(settings.editorLineHeight, 1.5, 2) ?? 1.68,
    adaptiveWidth: settings["appearance.adaptiveWidth"] !== "false",
    showStatusBar: settings.showStatusBar !== "false",
    sidebarCollapsed: fresh || settings.sidebarCollapsed === "true",
    sortMode: is_sort_mode(settings.sidebarSort) ? settings.sidebarSort : "manual",
    pinnedPages: string_list(parse_json(settings.pinnedPages)),
    editorPreferences: editor_preferences(parse_json(settings.editorPreferences)),
    wordGoals: word_goals(parse_json(settings.wordGoals)),
  };
}

/** The theme shown: a previewed or plugin base mode first, then the preference; "system" resolved. */
export function effective_theme(
  preference: ThemePreference,
  systemDark: boolean,
  override: string | null = null,
): "light" | "dark" | "sepia" {
  const chosen = is_theme_preference(override) ? override : preference;
  if (chosen === "system") return systemDark ? "dark" : "light";
  return chosen;
}

/** The split pane's stored page: a text `pageId` opens the pane on it, anything else keeps it shut. */
export function read_split_page(text: string | undefined): string | null {
  const value = parse_json(text);
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const pageId = (value as Record<string, unknown>).pageId;
  return typeof pageId === "string" ? pageId : null;
}
