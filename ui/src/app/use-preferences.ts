// The window's preferences with their settings writes, and the switches built on them (focus,
// typewriter, zen). Fresh windows keep their sidebar state to themselves.
import { useCallback, useEffect, useState } from "react";
import { set_setting } from "../lib/commands/workspace";
import type { SortMode } from "../lib/page-tree";
import { display_combination } from "../lib/shortcuts/combination";
import type { Keymap } from "../lib/shortcuts/types";
import {
  read_preferences,
  type EditorPreferences,
  type FontStyle,
  type ViewMode,
  type WindowPreferences,
} from "./preferences";
import type { ShowToast } from "./toast";

function ignore(): void {}

const VIEW_CYCLE = { wysiwyg: "source", source: "split", split: "wysiwyg" } as const;

function write(key: string, value: string): void {
  set_setting(key, value).catch(ignore);
}

export function usePreferences(fresh: boolean, keymap: Keymap, showToast: ShowToast) {
  const [prefs, setPrefs] = useState<WindowPreferences>(() => read_preferences({}, fresh));
  const [zen, setZen] = useState({ on: false, sidebarWas: false });
  const editor = prefs.editorPreferences;

  useEffect(() => {
    const root = document.documentElement.style;
    root.setProperty("--editor-font-size", `${prefs.editorFontSize}px`);
    root.setProperty("--editor-line-height", String(prefs.editorLineHeight));
  }, [prefs.editorFontSize, prefs.editorLineHeight]);

  const set_editor_prefs = useCallback(
    (patch: Partial<EditorPreferences>) =>
      setPrefs((current) => {
        const editorPreferences = { ...current.editorPreferences, ...patch };
        write("editorPreferences", JSON.stringify(editorPreferences));
        return { ...current, editorPreferences };
      }),
    [],
  );

  const set_sidebar_collapsed = useCallback(
    (sidebarCollapsed: boolean) => {
      setPrefs((current) => ({ ...current, sidebarCollapsed }));
      if (!fresh) write("sidebarCollapsed", String(sidebarCollapsed));
    },
    [fresh],
  );

  const set_sort_mode = useCallback((sortMode: SortMode) => {
    setPrefs((current) => ({ ...current, sortMode }));
    write("sidebarSort", sortMode);
  }, []);

  const set_pinned = useCallback(
    (pinnedPages: string[]) => setPrefs((current) => ({ ...current, pinnedPages })),
    [],
  );

  const set_font_style = useCallback((fontStyle: FontStyle) => {
    setPrefs((current) => ({ ...current, fontStyle }));
    write("fontStyle", fontStyle);
  }, []);

  const set_adaptive_width = useCallback((adaptiveWidth: boolean) => {
    setPrefs((current) => ({ ...current, adaptiveWidth }));
    write("appearance.adaptiveWidth", String(adaptiveWidth));
  }, []);

  /** Editor text size (14 to 20 px) and line height (1.5 to 2), clamped before they are kept. */
  const set_editor_text = useCallback((size: number, lineHeight: number) => {
    const editorFontSize = Math.round(Math.min(20, Math.max(14, size)));
    const editorLineHeight = Math.min(2, Math.max(1.5, lineHeight));
    setPrefs((current) => ({ ...current, editorFontSize, editorLineHeight }));
    write("editorFontSize", String(editorFontSize));
    write("editorLineHeight", String(editorLineHeight));
  }, []);

  const set_show_status_bar = useCallback((showStatusBar: boolean) => {
    setPrefs((current) => ({ ...current, showStatusBar }));
    write("showStatusBar", String(showStatusBar));
  }, []);

  /** A positive goal for the page key, or null to remove it. */
  const set_word_goal = (pageKey: string, goal: number | null) => {
    const wordGoals = { ...prefs.wordGoals };
    if (goal === null) delete wordGoals[pageKey];
    else wordGoals[pageKey] = goal;
    setPrefs((current) => ({ ...current, wordGoals }));
    write("wordGoals", JSON.stringify(wordGoals));
  };

  const shortcut = (id: string) => display_combination(keymap[id] ?? "");

  const toggle_focus = () => {
    const on = !editor.focusMode;
    set_editor_prefs({ focusMode: on });
    showToast(on ? `已开启专注模式 (${shortcut("editor.focusMode")})` : "已关闭专注模式");
  };

  const toggle_typewriter = () => {
    const on = !editor.typewriterMode;
    set_editor_prefs({ typewriterMode: on });
    showToast(
      on ? `已开启打字机居中模式 (${shortcut("editor.typewriterMode")})` : "已关闭打字机模式",
    );
  };

  /** Zen mode collapses the sidebar and gives back its earlier state when it ends. */
  const toggle_zen = () => {
    if (zen.on) {
      set_sidebar_collapsed(zen.sidebarWas);
      setZen({ on: false, sidebarWas: false });
      showToast("已退出禅模式");
    } else {
      setZen({ on: true, sidebarWas: prefs.sidebarCollapsed });
      setPrefs((current) => ({ ...current, sidebarCollapsed: true }));
      showToast("已进入禅模式沉浸写作");
    }
  };

  const toggle_outline = () => set_editor_prefs({ showOutline: !editor.showOutline });
  const set_view_mode = (viewMode: ViewMode) => set_editor_prefs({ viewMode });

  /** The editor's preference shortcuts. */
  const editor_shortcuts = {
    "editor.focusMode": toggle_focus,
    "editor.typewriterMode": toggle_typewriter,
    "editor.toggleOutline": toggle_outline,
    "editor.toggleSource": () =>
      set_view_mode(editor.viewMode === "wysiwyg" ? "source" : "wysiwyg"),
    "editor.toggleSplit": () => set_view_mode(editor.viewMode === "split" ? "wysiwyg" : "split"),
    "editor.zenMode": toggle_zen,
  } as const;

  return {
    prefs,
    setPrefs,
    zen: zen.on,
    set_editor_prefs,
    set_sidebar_collapsed,
    set_sort_mode,
    set_pinned,
    set_font_style,
    set_adaptive_width,
    set_editor_text,
    set_show_status_bar,
    set_word_goal,
    toggle_focus,
    toggle_typewriter,
    toggle_zen,
    toggle_outline,
    set_view_mode,
    cycle_view_mode: () => set_view_mode(VIEW_CYCLE[editor.viewMode]),
    editor_shortcuts,
  };
}

export type Preferences = ReturnType<typeof usePreferences>;
