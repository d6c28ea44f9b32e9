// The root of a main window: loads the workspace, owns the open page, the tabs, the split pane
// and the preferences, and renders every panel with the operations it needs.
import { useCallback, useEffect, useMemo, useState } from "react";
import { list_page_tags, save_page_blocks } from "../lib/commands/pages";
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
import type { PageTag, StorageInfo, StylePluginList } from "../lib/types";
import { window_title } from "./window-title";
import type { SettingsSection } from "../settings/settings-dialog";
import { lazy_part } from "../components/lazy-part";
import { useStableCallbacks } from "../editor/core/stable-callbacks";
import { PageUnlockState } from "./encryption/unlock-state";
import { usePageEncryption } from "./encryption/use-page-encryption";
import { useAppLock } from "./app-lock/use-app-lock";
import { HistoryPanel } from "./history/history-panel";
import { PublishDialog } from "./publish/publish-dialog";
import { UpdateNotice } from "./update-notice";
import {
  EmptyWorkspace,
  LocalDocumentView,
  PageView,
  StartView,
  container_classes,
} from "./main-view";
import { useKnowledge } from "./knowledge/use-knowledge";
import { CommandPalette } from "./palette/command-palette";
import { palette_actions } from "./palette/palette-actions";
import type { FocusTitleRequest } from "./page-header";
import { read_preferences } from "./preferences";
import { PLATFORM } from "./platform";
import { Sidebar, type RenameRequest } from "./sidebar/sidebar";
import { TrashDialog } from "./sidebar/trash-dialog";
import { SplitArea } from "./split/split-area";
import { start_window } from "./start-up";
import { StatusBar } from "./status/status-bar";
import { useEditorStats } from "./status/use-writing-stats";
import { TabBar, tab_items } from "./tabs/tab-bar";
import { Toast, failure_text, useToast } from "./toast";
import { useTextFile } from "./text-file/use-text-file";
import { usePictureViews } from "./use-picture-views";
import { kb_get_status, open_path_in_explorer } from "../lib/commands/shell";
import { Topbar } from "./topbar/topbar";
import { usePageOperations } from "./use-page-operations";
import { usePageSession } from "./use-page-session";
import { useRootListeners, type ShortcutHandlers } from "./use-root-listeners";
import { useTabs } from "./use-tabs";
import { usePreferences } from "./use-preferences";
import { CUSTOM_FONTS_SETTING } from "./custom-fonts";
import { useCustomFonts } from "./use-custom-fonts";
import { useTheme } from "./use-theme";
import { useWorkspaceFolders } from "./use-workspace-folders";
import { useLocalFiles } from "./use-local-files";
import { useRecentFiles } from "./use-recent-files";
import { useFileActions } from "./use-file-actions";
import { useStorageState } from "./use-storage-state";
import { PageLockGuard } from "./page-lock/page-lock-guard";
import { useNoteLock } from "./page-lock/use-note-lock";
import { LocalConflictDialog } from "./local-conflict-dialog";
import type { FileRenameRequest } from "./sidebar/folder-tree";
import { is_editable_target } from "./workspace-shortcuts";
import { useTemplateCentre } from "./templates/use-template-centre";
import { useImportExport } from "./import-export/use-import-export";
import { usePageExport } from "./import-export/use-page-export";
import { useWorkspaceLists } from "./workspace-lists/use-workspace-lists";
import { TodoCenter } from "./workspace-lists/todo-center";
import { useAutoSync } from "./sync/use-auto-sync";
import { useClipper } from "./clipper/use-clipper";
import { useServerInboxPull } from "../quick/server-inbox";

const TAG_RELOAD_MS = 1200;

const SettingsDialog = lazy_part(() =>
  import("../settings/settings-dialog").then((module) => module.SettingsDialog),
);
const TextFileEditor = lazy_part(() =>
  import("./text-file/text-file-editor").then((module) => module.TextFileEditor),
);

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
  const { tabs, tab_actions, split, setSplit, open, toggle_split } = tabsControl;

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
  const [tags, setTags] = useState<PageTag[]>([]);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [kbLiteral, setKbLiteral] = useState(false);
  const [trashOpen, setTrashOpen] = useState(false);
  const [settings, setSettings] = useState<SettingsSection | null>(null);
  const [historyPage, setHistoryPage] = useState<{ id: string; title: string } | null>(null);
  const [publishPage, setPublishPage] = useState<{ id: string; title: string } | null>(null);
  const [renameRequest, setRenameRequest] = useState<RenameRequest | null>(null);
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

  // Start-up: settings, lists, storage and styles together, then the first page.
  useEffect(() => {
    let mounted = true;
    const applySettings = (
      settingsMap: Record<string, string>,
      info: StorageInfo | null,
      styles: StylePluginList | null,
    ) => {
      setStorage(info);
      kb_get_status().then((status) => mounted && setKbStatus(status), ignore);
      theme.start(styles, settingsMap.theme);
      customFonts.start(settingsMap[CUSTOM_FONTS_SETTING]);
      setKeymap(keymap_from_setting(settingsMap[KEYMAP_SETTING_KEY]));
      const read = read_preferences(settingsMap, fresh);
      const imageSaveMode = info?.imageSaveMode ?? read.editorPreferences.imageSaveMode;
      setPrefs({ ...read, editorPreferences: { ...read.editorPreferences, imageSaveMode } });
      folders.restore(settingsMap.workspaceFolders);
      recent.restore(settingsMap.recentLocalMdFiles);
    };
    const context = {
      fresh,
      requestedPageId,
      session,
      applySettings,
      restoreTabs: tabsControl.restore,
      openSplit: tabsControl.setSplitState,
      openLaunchFile: local.open_file,
    };
    void start_window(context, () => mounted).finally(() => {
      if (mounted) setLoading(false);
    });
    return () => {
      mounted = false;
    };
    // Runs once per mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Tags are reloaded a while after the page list or the open page's blocks change.
  useEffect(() => {
    if (loading) return;
    const timer = setTimeout(() => void list_page_tags().then(setTags, ignore), TAG_RELOAD_MS);
    return () => clearTimeout(timer);
  }, [loading, pages, detail?.blocks]);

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

  const rename_focused = useCallback(() => {
    if (is_editable_target(document.activeElement)) return;
    const row = document.activeElement
      ?.closest("[data-page-row-id]")
      ?.getAttribute("data-page-row-id");
    const pageId = row ?? activePageId;
    if (pageId === null && localPath === null) return;
    if (prefs.sidebarCollapsed) set_sidebar_collapsed(false);
    if (pageId !== null) setRenameRequest((old) => ({ pageId, nonce: (old?.nonce ?? 0) + 1 }));
    else if (localPath !== null)
      setFileRename((old) => ({ path: localPath, nonce: (old?.nonce ?? 0) + 1 }));
  }, [activePageId, localPath, prefs.sidebarCollapsed, set_sidebar_collapsed]);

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

  const handlers: ShortcutHandlers = {
    ...preferences.editor_shortcuts,
    "app.settings": () => setSettings((current) => (current === null ? "storage" : null)),
    "app.search": () => setPaletteOpen((current) => !current),
    "app.toggleSidebar": () => set_sidebar_collapsed(!prefs.sidebarCollapsed),
    "app.renamePage": rename_focused,
    "app.mindmap": pictures.open_mindmap,
    "app.graph": pictures.open_graph,
    "app.lockNow": appLock.lock_now,
    "app.toggleSplitPane": toggle_split,
    "app.closeTab": () => {
      const key = tabs.active;
      void tab_actions.close(key);
    },
    "app.nextTab": () => void tab_actions.cycle(1),
    "app.prevTab": () => void tab_actions.cycle(-1),
    "app.newWindow": () => void operations.open_in_new_window(null),
    "app.newPage": () => void operations.new_document(),
    "app.openMd": () => void fileActions.open_with_dialog(),
    "app.saveMd": () => void fileActions.save_now(),
    "app.saveAsMd": () => void fileActions.save_as(),
    "app.dailyNote": () => void lists.openDailyNote(),
    "app.todos": () => void lists.openTodoCenter(),
  };

  useRootListeners({
    keymap,
    // A locked window answers no workspace shortcut.
    handlers: appLock.state === "open" ? handlers : {},
    hasPending: session.has_pending,
    flush: session.flush,
    refreshAfterChanges: refresh_after_changes,
    openPage: (pageId, blockId) => session.open_page(pageId, blockId),
    showToast,
    openDailyNote: () => void lists.openDailyNote(),
    openFile: (path) => void local.open_file(path),
    title:
      appLock.state === "open"
        ? window_title(text.doc?.fileName ?? local.doc?.fileName ?? null, detail)
        : window_title(null, null),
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

  // The tab strip and the status bar keep their props across a key in the editor, so they do
  // not render again for it: one identity per figure they show, callbacks that never change.
  const detailPage = detail?.page ?? null;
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
    onOpenMindmap: pictures.open_mindmap,
    onCycleViewMode: preferences.cycle_view_mode,
    setGoal: (goal: number | null) =>
      void (pageKey !== null && preferences.set_word_goal(pageKey, goal)),
  });
  const goal = pageKey === null ? null : (prefs.wordGoals[pageKey] ?? null);
  const writing = useMemo(
    () => ({ goal, daily, canSetGoal: pageKey !== null, setGoal: statusActions.setGoal }),
    [goal, daily, pageKey, statusActions],
  );
  const syncConfig = autoSync.config;
  const syncState = useMemo(
    () =>
      syncConfig && {
        mode: syncConfig.mode,
        running: autoSync.syncing,
        lastAt: syncConfig.lastAt,
        lastError: syncConfig.lastError,
      },
    [syncConfig, autoSync.syncing],
  );
  const activeTabEmpty = (active_tab(tabs)?.ref ?? null) === null;
  const fullWidth = prefs.adaptiveWidth || prefs.editorPreferences.viewMode !== "wysiwyg";

  const actions = palette_actions(
    {
      "act-daily": () => void lists.openDailyNote(),
      "act-todos": () => void lists.openTodoCenter(),
      "act-mindmap": pictures.open_mindmap,
      "act-graph": pictures.open_graph,
      "act-clip": () => clipper.open(),
      "act-lock-now": appLock.lock_now,
      "act-new-doc": () => void operations.new_document(),
      "act-open-local-md": () => void fileActions.open_with_dialog(),
      "act-new-local-md": () => void folders.new_markdown_file(),
      "act-toggle-source": handlers["editor.toggleSource"] ?? ignore,
      "act-settings": () => setSettings("storage"),
      "act-new-db": () => void operations.new_database(),
      "act-templates": templateCentre.open_centre,
      "act-trash": () => setTrashOpen(true),
      "act-theme-dark": () => theme.pick_mode("dark"),
      "act-theme-light": () => theme.pick_mode("light"),
      "act-kb-settings": () => setSettings("kb"),
    },
    kbStatus?.enabled === true,
  );

  const editorView = {
    pages,
    fullWidth,
    fontStyle: prefs.fontStyle,
    preferences: editorPreferences,
    onViewModeChange: preferences.set_view_mode,
    onStatsChange: on_stats,
    onNavigatePage: (id: string) => void open(id),
    onNavigatePageInNewTab: (id: string) => void open(id, "tab"),
  };

  let main: React.ReactNode;
  if (loading) main = <div className="nb-main-loading">正在加载本地工作区...</div>;
  else if (text.doc !== null) {
    main = (
      <TextFileEditor
        key={`${text.doc.filePath}:${text.doc.modifiedMs}`}
        doc={text.doc}
        keymap={keymap}
        showToast={showToast}
        onReveal={(path) =>
          void open_path_in_explorer(path).catch((error: unknown) =>
            showToast(failure_text(error), 3600),
          )
        }
        onSaving={text.setSaving}
        register={text.register}
      />
    );
  } else if (local.doc !== null) {
    main = (
      <LocalDocumentView
        doc={local.doc}
        containerClass={container_classes(false, fullWidth, prefs.fontStyle)}
        {...editorView}
        onEdit={local.edit_blocks}
        onSourceEdit={local.edit_source}
      />
    );
  } else if (detail !== null) {
    const pageId = detail.page.id;
    main = (
      <PageLockGuard locked={noteLock.is_locked(pageId)} onUnlock={() => noteLock.toggle(pageId)}>
        <PageView
          detail={detail}
          containerClass={container_classes(
            detail.page.pageType === "database",
            fullWidth,
            prefs.fontStyle,
          )}
          highlightBlockId={session.highlightBlockId}
          {...editorView}
          onCreateSubpage={operations.create_subpage}
          focusTitle={focusTitle}
          onPatch={operations.patch_page}
          onNewChild={() => void operations.new_document(detail.page.id)}
          onEdit={session.edit_blocks}
          registerFlush={session.register_flush}
          gate={encryption.gate}
          showToast={showToast}
        />
      </PageLockGuard>
    );
  } else if (fresh || (activeTabEmpty && tabs.tabs.length >= 2)) {
    main = (
      <StartView
        onCreate={(title) =>
          operations
            .create({ parentId: null, pageType: "doc", icon: "📄", title })
            .then(ignore, (error: unknown) =>
              showToast(
                `新建页面失败：${error instanceof Error ? error.message : String(error)}`,
                3600,
              ),
            )
        }
        onNewDatabase={() => void operations.new_database()}
        onSearch={() => setPaletteOpen(true)}
        onOpenFile={() => void fileActions.open_with_dialog()}
        onOpenFolder={() => {
          set_sidebar_collapsed(false);
          void folders.add();
        }}
        onShowWorkspace={() => set_sidebar_collapsed(false)}
        onTemplates={templateCentre.open_centre}
      />
    );
  } else {
    main = (
      <EmptyWorkspace
        trashCount={trash.length}
        onNewPage={() => void operations.new_document(null, "欢迎回来")}
        onOpenTrash={() => setTrashOpen(true)}
        onOpenFile={() => void fileActions.open_with_dialog()}
        onTemplates={templateCentre.open_centre}
        onImport={() => importExport.open_dialog("vorpen-zip")}
      />
    );
  }

  return (
    <div className={`nb-app-shell ${preferences.zen ? "is-zen-mode" : ""}`}>
      <Sidebar
        pages={pages}
        activePageId={activePageId}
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
        <Topbar
          detail={detail}
          localFile={
            text.doc !== null
              ? { name: text.doc.fileName, path: text.doc.filePath, text: true }
              : local.doc === null
                ? null
                : { name: local.doc.fileName, path: local.doc.filePath }
          }
          sidebarCollapsed={prefs.sidebarCollapsed}
          saving={saving}
          viewMode={prefs.editorPreferences.viewMode}
          showOutline={prefs.editorPreferences.showOutline}
          windowControls={PLATFORM.windowControls}
          theme={theme}
          menu={{
            focusMode: prefs.editorPreferences.focusMode,
            typewriterMode: prefs.editorPreferences.typewriterMode,
            zenMode: preferences.zen,
            fontStyle: prefs.fontStyle,
            adaptiveWidth: prefs.adaptiveWidth,
            onToggleFocus: preferences.toggle_focus,
            onToggleTypewriter: preferences.toggle_typewriter,
            onToggleZen: preferences.toggle_zen,
            onFontStyle: preferences.set_font_style,
            customFontName: activeCustomFont?.name ?? null,
            onOpenFontSettings: () => setSettings("appearance"),
            onAdaptiveWidth: preferences.set_adaptive_width,
            encryption: encryption.menu,
            noteLocked: activePageId !== null && noteLock.is_locked(activePageId),
            onToggleNoteLock: () => activePageId !== null && noteLock.toggle(activePageId),
            localFile: local.doc === null ? null : fileActions.menu,
            onDuplicate: () => activePageId !== null && void operations.duplicate(activePageId),
            onPublish: () =>
              detail !== null && setPublishPage({ id: detail.page.id, title: detail.page.title }),
            onNewWindow: () => void operations.open_in_new_window(activePageId),
            onSaveAsTemplate: () => void templateCentre.save_open_page(),
            onOpenHistory: () => {
              if (detail === null) return;
              const shown = { id: detail.page.id, title: detail.page.title };
              void session.flush().then(() => setHistoryPage(shown), ignore);
            },
            onTrash: () => activePageId !== null && void operations.move_to_trash(activePageId),
            onExport: text.doc === null ? (format) => void pageExport.export_open(format) : null,
            onMoreExports: () => importExport.open_dialog("export"),
          }}
          onOpenThemes={() => setSettings("themes")}
          onExpandSidebar={() => set_sidebar_collapsed(false)}
          onOpenPage={(id) => void open(id)}
          onViewMode={preferences.set_view_mode}
          onToggleOutline={preferences.toggle_outline}
          onSearch={() => setPaletteOpen(true)}
          onToggleFavourite={() => detail !== null && void operations.toggle_favourite(detail.page)}
          knowledge={knowledge.toggle}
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
            {main}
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
      <Toast text={toastText} />
      {encryption.dialog}
      <LocalConflictDialog resolution={local.conflict} />
      {pictures.dialogs}
      {paletteOpen && (
        <CommandPalette
          actions={actions}
          kbEnabled={kbStatus?.enabled === true}
          kbLiteral={kbLiteral}
          onKbLiteral={setKbLiteral}
          folders={folders.folders}
          onOpenPage={(pageId, blockId) => void open(pageId, "main", blockId)}
          onOpenFile={folders.tree.onOpenFile}
          onClose={() => setPaletteOpen(false)}
        />
      )}
      {templateCentre.dialog}
      {clipper.dialog}
      {importExport.dialog}
      {importExport.overlay}
      {lists.todoOpen && <TodoCenter {...lists} onClose={() => lists.setTodoOpen(false)} />}
      {trashOpen && (
        <TrashDialog
          trash={trash}
          onRestore={(id) => void operations.restore(id)}
          onDelete={(id) => void operations.delete_forever(id)}
          onEmpty={() => void operations.clear_trash()}
          onClose={() => setTrashOpen(false)}
        />
      )}
      {settings !== null && (
        <SettingsDialog
          section={settings}
          keymap={keymap}
          onKeymapChange={change_keymap}
          flushBeforeChange={flush_before_change}
          onStorageChanged={on_storage_changed}
          showToast={(text) => showToast(text)}
          appearance={{
            prefs,
            theme,
            fonts: customFonts,
            setFontStyle: preferences.set_font_style,
            setEditorText: preferences.set_editor_text,
            setAdaptiveWidth: preferences.set_adaptive_width,
            setShowStatusBar: preferences.set_show_status_bar,
          }}
          onClose={() => setSettings(null)}
          kb={knowledge.settings}
          appLock={appLock}
          editor={{
            preferences: prefs.editorPreferences,
            onChange: preferences.set_editor_prefs,
          }}
          onLockNow={() => {
            setSettings(null);
            appLock.lock_now();
          }}
          sync={{
            config: autoSync.config,
            onConfig: autoSync.setConfig,
            syncing: autoSync.syncing,
            syncNow: autoSync.syncNow,
            showToast,
          }}
        />
      )}
      {historyPage !== null && (
        <HistoryPanel
          pageId={historyPage.id}
          pageTitle={historyPage.title}
          onClose={() => setHistoryPage(null)}
          onRestored={(pageId) => {
            void session.refresh_lists().catch(ignore);
            if (pageId === activePageId) void session.open_page(pageId).catch(ignore);
          }}
          onNotify={(text) => showToast(text)}
        />
      )}
      {publishPage !== null && (
        <PublishDialog
          pageId={publishPage.id}
          title={publishPage.title}
          flush={session.flush}
          onOpenSyncSettings={() => {
            setPublishPage(null);
            setSettings("sync");
          }}
          onClose={() => setPublishPage(null)}
        />
      )}
      <UpdateNotice
        active={requestedPageId === null && !fresh}
        onDetails={() => setSettings("about")}
      />
      {appLock.layer}
    </div>
  );
}
