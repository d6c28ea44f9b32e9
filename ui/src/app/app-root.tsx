// The root of a main window: owns the open page, the tabs, the split pane and the preferences,
// and composes the window's parts: start-up (use-window-start), commands (use-window-commands),
// the top bar (window-topbar), the main area (main-pane), the tab strip's and status bar's
// steady props (use-bar-props) and the dialogs (app-dialogs).
import { useCallback, useMemo, useState } from "react";
import { save_page_blocks } from "../lib/commands/pages";
import { is_desktop_shell } from "../lib/bridge";
import { set_setting } from "../lib/commands/workspace";
import {
  KEYMAP_SETTING_KEY,
  keymap_from_setting,
  overrides_from_keymap,
} from "../lib/shortcuts/keymap";
import { display_combination } from "../lib/shortcuts/combination";
import type { Keymap } from "../lib/shortcuts/types";
import { active_tab } from "../lib/tab-model";
import { PageUnlockState } from "./encryption/unlock-state";
import { usePageEncryption } from "./encryption/use-page-encryption";
import { useAppLock } from "./app-lock/use-app-lock";
import { useKnowledge } from "./knowledge/use-knowledge";
import type { FocusTitleRequest } from "./page-header";
import { Sidebar } from "./sidebar/sidebar";
import { SplitArea } from "./split/split-area";
import { StatusBar } from "./status/status-bar";
import { useEditorStats } from "./status/use-writing-stats";
import { TabBar } from "./tabs/tab-bar";
import { useToast } from "./toast";
import { useTextFile } from "./text-file/use-text-file";
import { usePictureViews } from "./use-picture-views";
import { WindowTopbar } from "./window-topbar";
import { usePageOperations } from "./use-page-operations";
import { usePageSession } from "./use-page-session";
import { useTabs } from "./use-tabs";
import { usePreferences } from "./use-preferences";
import { useCustomFonts } from "./use-custom-fonts";
import { useTheme } from "./use-theme";
import { useWorkspaceFolders } from "./use-workspace-folders";
import { useLocalFiles } from "./use-local-files";
import { useRecentFiles } from "./use-recent-files";
import { useFileActions } from "./use-file-actions";
import { useStorageState } from "./use-storage-state";
import { useNoteLock } from "./page-lock/use-note-lock";
import type { FileRenameRequest } from "./sidebar/folder-tree";
import { useTemplateCentre } from "./templates/use-template-centre";
import { useImportExport } from "./import-export/use-import-export";
import { usePageExport } from "./import-export/use-page-export";
import { useWorkspaceLists } from "./workspace-lists/use-workspace-lists";
import { AppDialogs, useAppDialogs } from "./app-dialogs";
import { MainPane } from "./main-pane";
import { useBarProps } from "./use-bar-props";
import { usePageTags } from "./use-page-tags";
import { useWindowCommands } from "./use-window-commands";
import { useWindowStart } from "./use-window-start";
import { useAutoSync } from "./sync/use-auto-sync";
import { useClipper } from "./clipper/use-clipper";
import { useServerInboxPull } from "../quick/server-inbox";

function url_parameters() {
  const query = new URLSearchParams(window.location.search);
  return { pageId: query.get("page"), fresh: query.get("fresh") === "1" };
}

function ignore(): void {}

export function AppRoot() {
  const [{ pageId: requestedPageId, fresh }] = useState(url_parameters);
  const { text: toastText, show: showToast } = useToast();
  const [unlock] = useState(() => new PageUnlockState(save_page_blocks));
  const session = usePageSession(showToast, unlock.save);
  const encryption = usePageEncryption(unlock, session, showToast);
  const appLock = useAppLock(encryption.relock_all, showToast);
  const noteLock = useNoteLock(showToast);
  const theme = useTheme(showToast);
  const recent = useRecentFiles();
  const text = useTextFile(session, showToast, recent);
  const local = useLocalFiles(session, showToast, recent, text);
  const localPath = local.shownPath;
  const tabsControl = useTabs(session, showToast, fresh, {
    shownPath: localPath,
    open: local.open_file,
    close: local.close,
  });
  const { tabs, tab_actions, split, setSplit, open } = tabsControl;

  const [loading, setLoading] = useState(true);
  const [fileRename, setFileRename] = useState<FileRenameRequest | null>(null);
  const folders = useWorkspaceFolders({
    showToast,
    desktop: is_desktop_shell(),
    ready: !loading,
    flush: session.flush,
    local,
    tabs: tab_actions,
    renameRequest: fileRename,
  });
  const [keymap, setKeymap] = useState<Keymap>(() => keymap_from_setting(null));
  const preferences = usePreferences(fresh, keymap, showToast);
  const { prefs, setPrefs, set_sidebar_collapsed } = preferences;
  const customFonts = useCustomFonts(prefs.fontStyle);
  const activeCustomFont =
    customFonts.config.fonts.find((font) => font.id === customFonts.config.activeId) ?? null;
  const { storage, setStorage, kbStatus, setKbStatus, refreshStorage, on_storage_changed } =
    useStorageState({ session, theme, setPrefs, closeLocalFile: local.close });
  const fileActions = useFileActions({
    session,
    local,
    showToast,
    writePage: unlock.save,
    onCopiedToWorkspace: async (page) => {
      await session.refresh_lists();
      await open(page.id);
      refreshStorage();
    },
  });
  const saving = session.saving || local.saving || fileActions.saving || text.saving;
  const dialogs = useAppDialogs();
  const { setPaletteOpen, setTrashOpen, setSettings } = dialogs;
  const [focusTitle, setFocusTitle] = useState<FocusTitleRequest | null>(null);

  const { detail, pages, trash } = session;
  const activePageId = detail?.page.id ?? null;

  const requestFocusTitle = useCallback(
    (pageId: string) => setFocusTitle((current) => ({ pageId, token: (current?.token ?? 0) + 1 })),
    [],
  );
  const operations = usePageOperations({
    session,
    showToast,
    refreshStorage,
    requestFocusTitle,
    pinned: prefs.pinnedPages,
    setPinned: preferences.set_pinned,
    sortMode: prefs.sortMode,
  });
  const lists = useWorkspaceLists({
    pages,
    detail,
    activePageId,
    openPage: (pageId, blockId) => open(pageId, "main", blockId ?? null),
    refreshLists: session.refresh_lists,
    flush: session.flush,
    showToast,
    open: appLock.state === "open",
  });
  const templateCentre = useTemplateCentre({
    currentPage:
      detail !== null && local.doc === null && encryption.state === "none"
        ? { id: detail.page.id, title: detail.page.title }
        : null,
    flush: session.flush,
    create: operations.create,
    showToast,
  });

  const pageExport = usePageExport({
    pages,
    detailRef: session.detailRef,
    localRef: local.docRef,
    flush: session.flush,
    showToast,
  });
  const importExport = useImportExport({
    pages,
    currentPageId:
      detail !== null && local.doc === null && detail.page.pageType !== "database"
        ? detail.page.id
        : null,
    lastSortOrder: () =>
      (session.detailRef.current?.blocks ?? []).reduce(
        (top, block) => Math.max(top, block.sortOrder),
        -1,
      ),
    flush: session.flush,
    refreshLists: session.refresh_lists,
    openPage: (pageId) => open(pageId),
    reloadPage: async () => {
      const shown = session.detailRef.current;
      if (shown !== null) await session.open_page(shown.page.id);
    },
    refreshStorage,
    reloadStyles: theme.reload_styles,
    showToast,
    shownPageId: local.doc === null ? (detail?.page.id ?? null) : null,
    exporting: pageExport,
    openBackupSettings: () => setSettings("backup"),
  });

  useWindowStart({
    fresh,
    requestedPageId,
    session,
    setStorage,
    setKbStatus,
    theme,
    customFonts,
    setKeymap,
    setPrefs,
    folders,
    recent,
    tabs: tabsControl,
    local,
    onLoaded: () => setLoading(false),
    unlocked: appLock.opened,
  });
  const tags = usePageTags(loading, pages, activePageId, detail?.blocks);

  const change_keymap = useCallback((next: Keymap) => {
    setKeymap(next);
    set_setting(KEYMAP_SETTING_KEY, JSON.stringify(overrides_from_keymap(next))).catch(ignore);
  }, []);

  const refresh_after_changes = useCallback(() => {
    session
      .refresh_lists()
      .then(({ pages: listed }) => session.reload_if_changed(listed), ignore)
      .catch(ignore);
  }, [session]);
  const autoSync = useAutoSync({
    ready: !loading,
    saving,
    flush: session.flush,
    refreshAfterChanges: refresh_after_changes,
    showToast,
  });

  const clipper = useClipper({
    flush: session.flush,
    refreshLists: session.refresh_lists,
    openPage: (pageId) => open(pageId),
    refreshAfterChanges: refresh_after_changes,
    showToast,
  });
  useServerInboxPull(refresh_after_changes, showToast);

  const pictures = usePictureViews({
    session,
    local,
    folders: folders.folders,
    showToast,
    encryptedLocked: encryption.gate !== null,
    isLocked: noteLock.is_locked,
    openPage: (pageId, mode) => void open(pageId, mode),
    openFile: (path, newTab) =>
      newTab ? void tab_actions.open_new({ kind: "file", path }) : void local.open_file(path),
  });

  const { actions, renameRequest } = useWindowCommands({
    keymap,
    loading,
    preferences,
    session,
    detail,
    activePageId,
    local,
    localPath,
    textFileName: text.doc?.fileName ?? null,
    tabs: tabsControl,
    operations,
    fileActions,
    lists,
    pictures,
    clipper,
    folders,
    templates: templateCentre,
    theme,
    appLock,
    kbEnabled: kbStatus?.enabled === true,
    setSettings,
    setPaletteOpen,
    setTrashOpen,
    setFileRename,
    refreshAfterChanges: refresh_after_changes,
    showToast,
  });

  const pageKey =
    localPath !== null
      ? `local:${localPath}`
      : detail !== null && detail.page.pageType !== "database"
        ? detail.page.id
        : null;
  const { stats, daily, on_stats } = useEditorStats(pageKey);

  const flush_before_change = useCallback(async () => {
    await session.flush();
    return !session.has_pending();
  }, [session]);

  // One object per change, so editor rows are not re-rendered by unrelated root renders.
  const editorPreferences = useMemo(
    () => ({ ...prefs.editorPreferences, keybindings: keymap }),
    [prefs.editorPreferences, keymap],
  );

  const knowledge = useKnowledge({
    status: kbStatus,
    setStatus: setKbStatus,
    detail,
    localDoc: local.doc,
    zen: preferences.zen,
    showToast,
    openSettings: () => setSettings("kb"),
    openPage: (pageId, blockId) => void open(pageId, "main", blockId),
    openFile: folders.tree.onOpenFile,
  });

  const { tabItems, tabBarActions, statusActions, writing, syncState } = useBarProps({
    tabs: tabsControl,
    pages,
    detailPage: detail?.page ?? null,
    localPath,
    setSettings,
    preferences,
    openMindmap: pictures.open_mindmap,
    pageKey,
    daily,
    autoSync,
  });
  const activeTabEmpty = (active_tab(tabs)?.ref ?? null) === null;

  return (
    <div className={`nb-app-shell ${preferences.zen ? "is-zen-mode" : ""}`}>
      <Sidebar
        pages={pages}
        activePageId={session.openingId ?? activePageId}
        collapsed={prefs.sidebarCollapsed}
        trashCount={trash.length}
        sortMode={prefs.sortMode}
        pinned={prefs.pinnedPages}
        tags={tags}
        renameRequest={renameRequest}
        renameShortcut={display_combination(keymap["app.renamePage"] ?? "")}
        operations={operations}
        folderTree={folders.tree}
        recentFiles={{
          files: recent.files,
          activePath: localPath,
          onOpen: (path) => void local.open_file(path),
          onRemove: recent.remove,
          onOpenDialog: () => void fileActions.open_with_dialog(),
        }}
        onAddFolder={() => void folders.add()}
        onNewMarkdownFile={() => void folders.new_markdown_file()}
        onOpen={(id, mode) => void open(id, mode)}
        onSortMode={preferences.set_sort_mode}
        onOpenPalette={() => setPaletteOpen(true)}
        onOpenGraph={pictures.open_graph}
        onOpenTrash={() => setTrashOpen(true)}
        onOpenImport={() => importExport.open_dialog("import")}
        onExportPage={(pageId) => importExport.open_dialog("export", pageId)}
        onOpenSettings={() => setSettings("storage")}
        onCollapse={() => set_sidebar_collapsed(true)}
        lists={{ lists, onOpenTemplates: templateCentre.open_centre }}
      />
      <div className="nb-main-area">
        <WindowTopbar
          session={session}
          text={text}
          local={local}
          preferences={preferences}
          saving={saving}
          theme={theme}
          customFontName={activeCustomFont?.name ?? null}
          encryptionMenu={encryption.menu}
          noteLock={noteLock}
          localFileMenu={fileActions.menu}
          operations={operations}
          dialogs={dialogs}
          onSaveAsTemplate={() => void templateCentre.save_open_page()}
          exportOpen={pageExport.export_open}
          onMoreExports={() => importExport.open_dialog("export")}
          onExpandSidebar={() => set_sidebar_collapsed(false)}
          knowledge={knowledge.toggle}
          open={open}
        />
        {tabs.tabs.length >= 2 && (
          <TabBar
            items={tabItems}
            activeKey={tabs.active}
            closeShortcut={display_combination(keymap["app.closeTab"] ?? "")}
            {...tabBarActions}
          />
        )}
        <div className="nb-main-body">
          <div
            className="nb-page-scroll"
            style={
              split.open
                ? { width: `${(tabsControl.ratio * 100).toFixed(1)}%`, flex: "none" }
                : undefined
            }
          >
            <MainPane
              loading={loading}
              text={text}
              local={local}
              session={session}
              prefs={prefs}
              editorPreferences={editorPreferences}
              onViewModeChange={preferences.set_view_mode}
              onStatsChange={on_stats}
              open={open}
              keymap={keymap}
              showToast={showToast}
              noteLock={noteLock}
              gate={encryption.gate}
              focusTitle={focusTitle}
              operations={operations}
              startShown={fresh || (activeTabEmpty && tabs.tabs.length >= 2)}
              onSearch={() => setPaletteOpen(true)}
              onOpenFile={() => void fileActions.open_with_dialog()}
              onOpenFolder={() => {
                set_sidebar_collapsed(false);
                void folders.add();
              }}
              onShowWorkspace={() => set_sidebar_collapsed(false)}
              onTemplates={templateCentre.open_centre}
              onOpenTrash={() => setTrashOpen(true)}
              onImport={() => importExport.open_dialog("vorpen-zip")}
            />
          </div>
          <SplitArea
            split={split}
            ratio={tabsControl.ratio}
            mainPageId={activePageId}
            pages={pages}
            editorPreferences={editorPreferences}
            showToast={showToast}
            setRatio={tabsControl.setRatio}
            setSplit={setSplit}
            openInMain={(pageId) => open(pageId)}
            flush={session.flush}
            onPagesChanged={() => void session.refresh_lists().catch(ignore)}
            registerFlush={session.register_flush}
            saveBlocks={unlock.save}
          />
          {knowledge.panel}
        </div>
        {prefs.showStatusBar &&
          text.doc === null &&
          !(fresh && detail === null && localPath === null) && (
            <StatusBar
              storage={storage}
              localPath={localPath}
              isDatabase={local.doc === null && detail?.page.pageType === "database"}
              saving={saving}
              stats={stats}
              preferences={prefs.editorPreferences}
              writing={writing}
              sync={syncState}
              onRevealLocal={statusActions.onRevealLocal}
              onOpenStorage={statusActions.onOpenStorage}
              onOpenSync={statusActions.onOpenSync}
              onToggleFocus={statusActions.onToggleFocus}
              onToggleTypewriter={statusActions.onToggleTypewriter}
              onToggleOutline={statusActions.onToggleOutline}
              onOpenMindmap={pictures.can_open_mindmap ? statusActions.onOpenMindmap : null}
              onCycleViewMode={statusActions.onCycleViewMode}
            />
          )}
      </div>
      <AppDialogs
        dialogs={dialogs}
        toastText={toastText}
        showToast={showToast}
        session={session}
        local={local}
        activePageId={activePageId}
        operations={operations}
        lists={lists}
        folders={folders}
        openPage={(pageId, blockId) => void open(pageId, "main", blockId)}
        palette={{ actions, kbEnabled: kbStatus?.enabled === true }}
        preferences={preferences}
        theme={theme}
        customFonts={customFonts}
        keymap={keymap}
        onKeymapChange={change_keymap}
        flushBeforeChange={flush_before_change}
        onStorageChanged={on_storage_changed}
        knowledge={knowledge}
        appLock={appLock}
        autoSync={autoSync}
        updateNoticeActive={requestedPageId === null && !fresh}
        owned={{
          encryption: encryption.dialog,
          pictures: pictures.dialogs,
          templates: templateCentre.dialog,
          clipper: clipper.dialog,
          importDialog: importExport.dialog,
          importOverlay: importExport.overlay,
        }}
      />
    </div>
  );
}
