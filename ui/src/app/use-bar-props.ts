// What the tab strip and the status bar are given. They keep their props across a key in the
// editor, so they do not render again for it: one identity per figure they show, callbacks that
// never change.
import { useMemo } from "react";
import { is_desktop_shell } from "../lib/bridge";
import { open_path_in_explorer } from "../lib/commands/shell";
import type { Page } from "../lib/types";
import { useStableCallbacks } from "../editor/core/stable-callbacks";
import type { SettingsSection } from "../settings/settings-dialog";
import type { useEditorStats } from "./status/use-writing-stats";
import type { AutoSync } from "./sync/use-auto-sync";
import { tab_items } from "./tabs/tab-bar";
import type { Preferences } from "./use-preferences";
import type { useTabs } from "./use-tabs";

function ignore(): void {}

export interface BarSources {
  tabs: ReturnType<typeof useTabs>;
  pages: Page[];
  detailPage: Page | null;
  localPath: string | null;
  setSettings: (section: SettingsSection) => void;
  preferences: Preferences;
  openMindmap: () => void;
  /** The page or local file the writing figures count, or null. */
  pageKey: string | null;
  daily: ReturnType<typeof useEditorStats>["daily"];
  autoSync: AutoSync;
}

export function useBarProps(sources: BarSources) {
  const { tabs, tab_actions } = sources.tabs;
  const { pages, detailPage, localPath, setSettings, preferences, pageKey, daily } = sources;
  const tabItems = useMemo(() => tab_items(tabs, pages, detailPage), [tabs, pages, detailPage]);
  const tabBarActions = useStableCallbacks({
    onActivate: (key: string) => void tab_actions.activate(key),
    onClose: (key: string) => void tab_actions.close(key),
    onCloseOthers: (key: string) => void tab_actions.close_others(key),
    onCloseRight: (key: string) => void tab_actions.close_right(key),
    onNew: () => void tab_actions.open_new(null),
    onMove: (moved: string, target: string) => tab_actions.move(moved, target),
  });
  const statusActions = useStableCallbacks({
    onRevealLocal: () => {
      if (localPath === null) return;
      if (is_desktop_shell()) void open_path_in_explorer(localPath).catch(ignore);
      else setSettings("storage");
    },
    onOpenStorage: () => setSettings("storage"),
    onOpenSync: () => setSettings("sync"),
    onToggleFocus: preferences.toggle_focus,
    onToggleTypewriter: preferences.toggle_typewriter,
    onToggleOutline: preferences.toggle_outline,
    onOpenMindmap: sources.openMindmap,
    onCycleViewMode: preferences.cycle_view_mode,
    setGoal: (goal: number | null) =>
      void (pageKey !== null && preferences.set_word_goal(pageKey, goal)),
  });
  const goal = pageKey === null ? null : (preferences.prefs.wordGoals[pageKey] ?? null);
  const writing = useMemo(
    () => ({ goal, daily, canSetGoal: pageKey !== null, setGoal: statusActions.setGoal }),
    [goal, daily, pageKey, statusActions],
  );
  const { config: syncConfig, syncing } = sources.autoSync;
  const syncState = useMemo(
    () =>
      syncConfig && {
        mode: syncConfig.mode,
        running: syncing,
        lastAt: syncConfig.lastAt,
        lastError: syncConfig.lastError,
      },
    [syncConfig, syncing],
  );
  return { tabItems, tabBarActions, statusActions, writing, syncState };
}
