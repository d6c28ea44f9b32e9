// A main window's start-up: settings, lists, storage and styles read together, each applied to
// the part that owns it, then the first page (the order itself is start-up.ts).
import { useEffect } from "react";
import { end_start_reads, shell_window } from "../lib/bridge";
import { kb_get_status } from "../lib/commands/shell";
import { page_editable } from "../lib/page-editable";
import { KEYMAP_SETTING_KEY, keymap_from_setting } from "../lib/shortcuts/keymap";
import type { Keymap } from "../lib/shortcuts/types";
import type { KbStatus, StorageInfo, StylePluginList } from "../lib/types";
import { CUSTOM_FONTS_SETTING } from "./custom-fonts";
import { read_preferences } from "./preferences";
import { after_next_paint, start_window } from "./start-up";
import type { CustomFontsControl } from "./use-custom-fonts";
import type { LocalFiles } from "./use-local-files";
import type { PageSession } from "./use-page-session";
import type { Preferences } from "./use-preferences";
import type { ThemeControl } from "./use-theme";
import type { useTabs } from "./use-tabs";

function ignore(): void {}

// How long the end of the start waits for the first page's editor, which a page may not have.
const EDITOR_WAIT_MS = 1000;

const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

export interface WindowStart {
  fresh: boolean;
  requestedPageId: string | null;
  session: PageSession;
  setStorage: (info: StorageInfo | null) => void;
  setKbStatus: (status: KbStatus) => void;
  theme: ThemeControl;
  customFonts: CustomFontsControl;
  setKeymap: (keymap: Keymap) => void;
  setPrefs: Preferences["setPrefs"];
  folders: { restore: (value: string | undefined) => void };
  recent: { restore: (value: string | undefined) => void };
  tabs: ReturnType<typeof useTabs>;
  local: LocalFiles;
  /** Called once the first page is shown (or start-up gave up). */
  onLoaded: () => void;
  /** Settles once the start-up password lets the window open. */
  unlocked: Promise<void>;
}

/** Runs once per mount. */
export function useWindowStart(start: WindowStart): void {
  useEffect(() => {
    const { fresh, session, theme, customFonts, local } = start;
    let mounted = true;
    const applySettings = (
      settingsMap: Record<string, string>,
      info: StorageInfo | null,
      styles: StylePluginList | null,
    ) => {
      start.setStorage(info);
      theme.start(styles, settingsMap.theme);
      customFonts.start(settingsMap[CUSTOM_FONTS_SETTING]);
      start.setKeymap(keymap_from_setting(settingsMap[KEYMAP_SETTING_KEY]));
      const read = read_preferences(settingsMap, fresh);
      const imageSaveMode = info?.imageSaveMode ?? read.editorPreferences.imageSaveMode;
      start.setPrefs({ ...read, editorPreferences: { ...read.editorPreferences, imageSaveMode } });
      start.recent.restore(settingsMap.recentLocalMdFiles);
      // What the workspace holds is asked only once the start-up password lets the window open.
      void start.unlocked.then(() => {
        if (!mounted) return;
        kb_get_status().then((status) => mounted && start.setKbStatus(status), ignore);
        start.folders.restore(settingsMap.workspaceFolders);
      });
    };
    const context = {
      fresh,
      requestedPageId: start.requestedPageId,
      session,
      applySettings,
      restoreTabs: start.tabs.restore,
      openSplit: start.tabs.setSplitState,
      openLaunchFile: local.open_file,
      unlocked: start.unlocked,
    };
    const opened = start_window(context, () => mounted);
    void opened.finally(() => {
      end_start_reads();
      if (!mounted) return;
      start.onLoaded();
      // Once the first page is painted and can be typed into, the shell may start what it held
      // back (the quick window). A page without an editor (a table, a locked page) is waited for
      // a moment at most.
      const shown = opened.then(
        (page) => (page ? Promise.race([page_editable(), delay(EDITOR_WAIT_MS)]) : undefined),
        ignore,
      );
      void shown.then(after_next_paint).then(() => shell_window()?.started().catch(ignore));
    });
    return () => {
      mounted = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
