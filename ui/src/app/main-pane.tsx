// Which view fills a main window's main area: the loading line, a text file, a local Markdown
// file, the open page (behind the note lock), a fresh window's start view, or the empty workspace.
import type { ComponentProps, ReactElement } from "react";
import { useStableCallbacks } from "../editor/core/stable-callbacks";
import type { ViewMode } from "../editor/model/preferences";
import { EditorPagesProvider } from "../editor/page-list";
import { open_path_in_explorer } from "../lib/commands/shell";
import type { Keymap } from "../lib/shortcuts/types";
import { lazy_part } from "../components/lazy-part";
import type { EditorStats } from "../editor/model/stats";
import {
  EmptyWorkspace,
  LocalDocumentView,
  PageView,
  StartView,
  container_classes,
} from "./main-view";
import type { FocusTitleRequest } from "./page-header";
import { PageLockGuard } from "./page-lock/page-lock-guard";
import type { NoteLock } from "./page-lock/use-note-lock";
import type { OpenMode } from "./sidebar/page-tree";
import type { TextFile } from "./text-file/use-text-file";
import { failure_text, type ShowToast } from "./toast";
import type { LocalFiles } from "./use-local-files";
import type { PageOperations } from "./use-page-operations";
import type { PageSession } from "./use-page-session";
import type { Preferences } from "./use-preferences";

const TextFileEditor = lazy_part(() =>
  import("./text-file/text-file-editor").then((module) => module.TextFileEditor),
);

function ignore(): void {}

export interface MainPaneProps {
  loading: boolean;
  text: TextFile;
  local: LocalFiles;
  session: PageSession;
  prefs: Preferences["prefs"];
  /** One object per change, so editor rows are not re-rendered by unrelated renders. */
  editorPreferences: ComponentProps<typeof PageView>["preferences"];
  onViewModeChange: Preferences["set_view_mode"];
  onStatsChange: (pageKey: string, stats: EditorStats) => void;
  open: (id: string, mode?: OpenMode) => unknown;
  keymap: Keymap;
  showToast: ShowToast;
  noteLock: NoteLock;
  /** Shown instead of the editor while the page is encrypted and locked. */
  gate: ReactElement | null;
  focusTitle: FocusTitleRequest | null;
  operations: PageOperations;
  /** No page open: a fresh window's start view rather than the empty workspace. */
  startShown: boolean;
  onSearch: () => void;
  onOpenFile: () => void;
  onOpenFolder: () => void;
  onShowWorkspace: () => void;
  onTemplates: () => void;
  onOpenTrash: () => void;
  onImport: () => void;
}

export function MainPane(props: MainPaneProps) {
  const { text, local, session, prefs, operations, showToast, noteLock } = props;
  const { detail, pages } = session;
  const fullWidth = prefs.adaptiveWidth || prefs.editorPreferences.viewMode !== "wysiwyg";
  // One identity each, so a root render that changes nothing the open page shows (a page added
  // to the tree) does not render its view and editor.
  const callbacks = useStableCallbacks({
    onViewModeChange: (mode: ViewMode) => props.onViewModeChange(mode),
    onStatsChange: (pageKey: string, stats: EditorStats) => props.onStatsChange(pageKey, stats),
    onNavigatePage: (id: string) => void props.open(id),
    onNavigatePageInNewTab: (id: string) => void props.open(id, "tab"),
    onNewChild: () => {
      if (detail !== null) void operations.new_document(detail.page.id);
    },
  });
  const editorView = {
    fullWidth,
    fontStyle: prefs.fontStyle,
    preferences: props.editorPreferences,
    onViewModeChange: callbacks.onViewModeChange,
    onStatsChange: callbacks.onStatsChange,
    onNavigatePage: callbacks.onNavigatePage,
    onNavigatePageInNewTab: callbacks.onNavigatePageInNewTab,
  };

  if (props.loading) return <div className="nb-main-loading">正在加载本地工作区...</div>;
  if (text.doc !== null) {
    return (
      <TextFileEditor
        key={`${text.doc.filePath}:${text.doc.modifiedMs}`}
        doc={text.doc}
        keymap={props.keymap}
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
  }
  if (local.doc !== null) {
    return (
      <EditorPagesProvider value={pages}>
        <LocalDocumentView
          doc={local.doc}
          containerClass={container_classes(false, fullWidth, prefs.fontStyle)}
          {...editorView}
          onEdit={local.edit_blocks}
          onSourceEdit={local.edit_source}
          onChooseEncoding={(encoding) => void local.choose_encoding(encoding)}
          onConfirmEncoding={() => void local.confirm_encoding()}
        />
      </EditorPagesProvider>
    );
  }
  if (detail !== null) {
    const pageId = detail.page.id;
    return (
      <EditorPagesProvider value={pages}>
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
            focusTitle={props.focusTitle}
            onPatch={operations.patch_page}
            onNewChild={callbacks.onNewChild}
            onEdit={session.edit_blocks}
            registerFlush={session.register_flush}
            gate={props.gate}
            showToast={showToast}
          />
        </PageLockGuard>
      </EditorPagesProvider>
    );
  }
  if (props.startShown) {
    return (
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
        onSearch={props.onSearch}
        onOpenFile={props.onOpenFile}
        onOpenFolder={props.onOpenFolder}
        onShowWorkspace={props.onShowWorkspace}
        onTemplates={props.onTemplates}
      />
    );
  }
  return (
    <EmptyWorkspace
      trashCount={session.trash.length}
      onNewPage={() => void operations.new_document(null, "欢迎回来")}
      onOpenTrash={props.onOpenTrash}
      onOpenFile={props.onOpenFile}
      onTemplates={props.onTemplates}
      onImport={props.onImport}
    />
  );
}
