// The tab model of the main area and the split pane state, both kept in settings (not in fresh
// windows). Opening something in the main area shows it in the active tab.
import { useCallback, useEffect, useState } from "react";
import { useLatest } from "../components/use-latest";
import { set_setting } from "../lib/commands/workspace";
import {
  activate_tab,
  active_tab,
  close_other_tabs,
  close_tabs,
  close_tabs_right,
  cycle_tab,
  drop_file_tabs,
  initial_tabs,
  move_tab,
  open_tab,
  rename_file_tabs,
  same_ref,
  show_in_active,
  tabs_to_setting,
  type TabRef,
  type TabState,
} from "../lib/tab-model";
import type { OpenMode } from "./sidebar/page-tree";
import type { ShowToast } from "./toast";
import type { PageSession } from "./use-page-session";

const TABS_WRITE_DELAY_MS = 400;
const SPLIT_RATIO_KEY = "quirlo.splitRatio";

export interface SplitState {
  open: boolean;
  pageId: string | null;
}

function read_ratio(): number {
  try {
    const value = Number(window.localStorage.getItem(SPLIT_RATIO_KEY));
    return Number.isFinite(value) && value >= 0.25 && value <= 0.75 ? value : 0.5;
  } catch {
    return 0.5;
  }
}

export function store_ratio(ratio: number): void {
  try {
    window.localStorage.setItem(SPLIT_RATIO_KEY, String(ratio));
  } catch {
    // Not remembered when storage is unavailable.
  }
}

/** The local file the main area shows, and how tabs open and close files. */
export interface TabFiles {
  shownPath: string | null;
  open: (path: string) => Promise<boolean>;
  close: () => void;
}

export function useTabs(
  session: PageSession,
  showToast: ShowToast,
  fresh: boolean,
  files: TabFiles,
) {
  const [tabs, setTabs] = useState<TabState>(() => initial_tabs());
  const [ready, setReady] = useState(false);
  const [split, setSplitState] = useState<SplitState>({ open: false, pageId: null });
  const [ratio, setRatio] = useState(read_ratio);
  const tabsRef = useLatest(tabs);
  const filesRef = useLatest(files);
  const { open_page, show_nothing, detailRef } = session;
  const shownId = session.detail?.page.id ?? null;
  const shown: TabRef =
    files.shownPath !== null
      ? { kind: "file", path: files.shownPath }
      : shownId !== null
        ? { kind: "page", id: shownId }
        : null;

  // Whatever the main area shows becomes the active tab's content.
  const [seenShown, setSeenShown] = useState<TabRef>(null);
  if (!same_ref(shown, seenShown)) {
    setSeenShown(shown);
    setTabs((state) => show_in_active(state, shown));
  }

  useEffect(() => {
    if (fresh || !ready) return;
    const timer = setTimeout(() => {
      set_setting("openTabs", tabs_to_setting(tabs)).catch(() => {});
    }, TABS_WRITE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [tabs, ready, fresh]);

  /** Makes `state` current and shows its active tab; a page that is gone loses its tab. */
  const go = useCallback(
    async (state: TabState) => {
      setTabs(state);
      const tab = active_tab(state);
      const ref: TabRef = tab?.ref ?? null;
      if (ref === null) {
        await show_nothing();
        filesRef.current.close();
        return;
      }
      if (ref.kind === "file") {
        if (ref.path === filesRef.current.shownPath) return;
        const opened = await filesRef.current.open(ref.path);
        if (!opened && tab !== undefined) setTabs((current) => close_tabs(current, [tab.key]));
        return;
      }
      if (ref.id === detailRef.current?.page.id) return;
      try {
        await open_page(ref.id);
      } catch {
        showToast("这个页面已不存在或已移到回收站", 3200);
        if (tab !== undefined) setTabs((current) => close_tabs(current, [tab.key]));
      }
    },
    [open_page, show_nothing, detailRef, filesRef, showToast],
  );

  const tab_actions = {
    activate: (key: string) => go(activate_tab(tabsRef.current, key)),
    close: (key: string) => go(close_tabs(tabsRef.current, [key])),
    close_others: (key: string) => go(close_other_tabs(tabsRef.current, key)),
    close_right: (key: string) => go(close_tabs_right(tabsRef.current, key)),
    cycle: (step: number) => go(cycle_tab(tabsRef.current, step)),
    open_new: (ref: TabRef) => go(open_tab(tabsRef.current, ref)),
    move: (moved: string, target: string) => setTabs(move_tab(tabsRef.current, moved, target)),
    /** File tabs follow a path the folder tree renamed or moved. */
    rename_path: (from: string, to: string) => setTabs(rename_file_tabs(tabsRef.current, from, to)),
    /** File tabs of a removed path close; the tab shown next opens. */
    drop_path: (path: string) => go(drop_file_tabs(tabsRef.current, path)),
  };

  /** Start-up: the saved tabs (already checked against the page list) are ready. */
  const restore = useCallback((saved: TabState | null) => {
    if (saved !== null) setTabs(saved);
    setReady(true);
  }, []);

  const setSplit = useCallback(
    (next: SplitState) => {
      setSplitState(next);
      if (!fresh) {
        const value = next.open ? JSON.stringify({ pageId: next.pageId }) : "null";
        set_setting("splitPane", value).catch(() => {});
      }
    },
    [fresh],
  );

  const activePageId = session.detail?.page.id ?? null;

  /** Opens a page in the main area, a new tab or the split pane (not the page shown beside it). */
  const open = (id: string, mode: OpenMode = "main", blockId: string | null = null) => {
    if (mode === "tab") return tab_actions.open_new({ kind: "page", id });
    if (mode === "split") {
      if (id === activePageId) showToast("这篇笔记已在左侧打开");
      else setSplit({ open: true, pageId: id });
      return Promise.resolve();
    }
    return open_page(id, blockId).catch(() => showToast("这个页面已不存在或已移到回收站", 3200));
  };

  /** Closes an open split pane after its pending saves, or opens an empty one. */
  const toggle_split = () => {
    if (split.open) void session.flush().then(() => setSplit({ open: false, pageId: null }));
    else setSplit({ open: true, pageId: null });
  };

  return {
    tabs,
    tab_actions,
    restore,
    split,
    setSplit,
    setSplitState,
    ratio,
    setRatio,
    open,
    toggle_split,
  };
}
