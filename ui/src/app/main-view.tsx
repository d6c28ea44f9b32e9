// What the main area shows: the page (header and body), the start view of a fresh window, or the
// empty-workspace view.
import { memo, useEffect, useRef, useState, type ComponentProps, type ReactElement } from "react";
import type { EditorPreferences, ViewMode } from "../editor/model/preferences";
import type { EditorStats } from "../editor/model/stats";
import { useEditorPages } from "../editor/page-list";
import { DatabasePanel, PageEditor } from "./page-parts";
import type { LocalDocument } from "../lib/commands/local-files";
import { local_title } from "../lib/local-paths";
import type { Block, Page, PageDetail, UpdatePagePatch } from "../lib/types";
import { LocalEncodingBar } from "./local-encoding-bar";
import { PageExtras } from "./page-extras";
import { PageHeader, type FocusTitleRequest } from "./page-header";
import type { FontStyle } from "./preferences";
import type { ShowToast } from "./toast";
import type { PendingWork } from "./use-page-session";

/** The width and font classes of the main area's container. */
export function container_classes(
  isDatabase: boolean,
  fullWidth: boolean,
  fontStyle: FontStyle,
): string {
  const width = isDatabase ? "is-database" : fullWidth ? "is-full-width" : "is-reading-centered";
  return `nb-page-container ${width} nb-font-${fontStyle}`;
}

/** What the main area's editor needs, whether it shows a page or a local file. */
interface EditorViewProps {
  containerClass: string;
  fullWidth: boolean;
  fontStyle: FontStyle;
  preferences: EditorPreferences;
  onViewModeChange: (mode: ViewMode) => void;
  onStatsChange: (pageId: string, stats: EditorStats) => void;
  onNavigatePage: (pageId: string) => void;
  onNavigatePageInNewTab: (pageId: string) => void;
}

/** The editor props both views pass through unchanged, with the counts tagged by `pageId`. */
function shared_editor_props(props: EditorViewProps, pageId: string) {
  return {
    pageId,
    fullWidth: props.fullWidth,
    fontStyle: props.fontStyle,
    preferences: props.preferences,
    onViewModeChange: props.onViewModeChange,
    onStatsChange: (stats: EditorStats) => props.onStatsChange(pageId, stats),
    onNavigatePage: props.onNavigatePage,
    onNavigatePageInNewTab: props.onNavigatePageInNewTab,
  };
}

interface PageViewProps extends EditorViewProps {
  detail: PageDetail;
  highlightBlockId: string | null;
  onCreateSubpage: (parentId: string, title: string) => Promise<Page>;
  focusTitle: FocusTitleRequest | null;
  onPatch: (id: string, patch: UpdatePagePatch) => Promise<unknown>;
  onNewChild: () => void;
  onEdit: (pageId: string, blocks: Block[]) => void;
  registerFlush: (name: string, work: PendingWork | null) => void;
  /** Shown instead of the editor while the page is encrypted and locked. */
  gate: ReactElement | null;
  showToast?: ShowToast;
}

/** A database's records are pages: the panel renders from the list as it is now. */
function DatabaseView(props: Omit<ComponentProps<typeof DatabasePanel>, "pages">) {
  const pages = useEditorPages();
  return <DatabasePanel {...props} pages={pages} />;
}

/** Memoised: the root renders on every change of the page list, which the view reads only where shown. */
export const PageView = memo(function PageView(props: PageViewProps) {
  const { detail } = props;
  return (
    <div className="nb-page-view">
      <PageHeader
        key={detail.page.id}
        page={detail.page}
        containerClass={props.containerClass}
        focusTitle={props.focusTitle}
        onPatch={props.onPatch}
        onNewChild={props.onNewChild}
        registerFlush={props.registerFlush}
      />
      <div className={`${props.containerClass} page-content-column page-editor-container`}>
        {props.gate}
        {detail.page.pageType === "database" && props.gate === null && (
          <DatabaseView
            key={detail.page.id}
            pageId={detail.page.id}
            onOpenPage={props.onNavigatePage}
            onCreateLinkedPage={(title, databaseId) =>
              props.onCreateSubpage(databaseId, title.trim() || "无标题记录")
            }
            showToast={props.showToast}
            registerFlush={props.registerFlush}
          />
        )}
        {detail.page.pageType !== "database" && props.gate === null && (
          <PageEditor
            key={detail.page.id}
            {...shared_editor_props(props, detail.page.id)}
            blocks={detail.blocks}
            highlightBlockId={props.highlightBlockId}
            onBlocksChange={(blocks) => props.onEdit(detail.page.id, blocks)}
            onCreateSubpage={(title) => props.onCreateSubpage(detail.page.id, title)}
          />
        )}
        {detail.page.pageType !== "database" && props.gate === null && (
          <PageExtras
            detail={detail}
            onOpenPage={props.onNavigatePage}
            onNewChild={props.onNewChild}
          />
        )}
      </div>
    </div>
  );
});

interface LocalDocumentViewProps extends EditorViewProps {
  doc: LocalDocument;
  onEdit: (blocks: Block[]) => void;
  onSourceEdit: (markdown: string, blocks: Block[]) => void;
  onChooseEncoding: (encoding: string) => void;
  onConfirmEncoding: () => void;
}

/** A Markdown file edited in place: its path, a heading unless the text opens with one, the editor. */
export function LocalDocumentView(props: LocalDocumentViewProps) {
  const { doc } = props;
  const first = doc.blocks.find((block) => block.blockType !== "divider");
  return (
    <div className={`${props.containerClass} nb-local-doc`}>
      <div className="nb-local-path">{doc.filePath}</div>
      <LocalEncodingBar
        doc={doc}
        onChoose={props.onChooseEncoding}
        onConfirm={props.onConfirmEncoding}
      />
      {first?.blockType !== "heading1" && <h1 className="nb-local-title">{local_title(doc)}</h1>}
      <PageEditor
        key={`${doc.filePath}\n${doc.encoding ?? ""}`}
        {...shared_editor_props(props, `local:${doc.filePath}`)}
        blocks={doc.blocks}
        rawMarkdownOverride={doc.markdown}
        onBlocksChange={props.onEdit}
        onRawMarkdownChange={props.onSourceEdit}
      />
    </div>
  );
}

interface StartViewProps {
  onCreate: (title: string) => Promise<void>;
  onNewDatabase: () => void;
  onSearch: () => void;
  onOpenFile: () => void;
  onOpenFolder: () => void;
  onShowWorkspace: () => void;
  onTemplates: () => void;
}

export function StartView(props: StartViewProps) {
  const [title, setTitle] = useState("");
  const [busy, setBusy] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const timer = setTimeout(() => inputRef.current?.focus(), 60);
    return () => clearTimeout(timer);
  }, []);
  const create = () => {
    if (busy) return;
    setBusy(true);
    void props.onCreate(title.trim() || "无标题").finally(() => setBusy(false));
  };
  return (
    <div className="nb-fresh">
      <input
        ref={inputRef}
        className="nb-fresh-title"
        placeholder="无标题"
        aria-label="新页面标题"
        maxLength={200}
        value={title}
        onChange={(event) => setTitle(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.nativeEvent.isComposing) create();
        }}
      />
      <p className="nb-fresh-hint">
        {title.trim() !== ""
          ? "按回车创建这个页面，开始写正文。"
          : "这是一个新窗口。写下标题按回车就开始，或者从下面选一种方式。"}
      </p>
      <div className="nb-fresh-actions">
        <button type="button" className="nb-btn" disabled={busy} onClick={create}>
          空白页面 <kbd className="nb-kbd">Enter</kbd>
        </button>
        <button type="button" className="nb-btn" onClick={props.onNewDatabase}>
          数据库
        </button>
        <button type="button" className="nb-btn" onClick={props.onTemplates}>
          从模板开始
        </button>
        <button type="button" className="nb-btn" onClick={props.onOpenFile}>
          打开文件… <kbd className="nb-kbd">Ctrl+O</kbd>
        </button>
        <button type="button" className="nb-btn" onClick={props.onOpenFolder}>
          打开文件夹…
        </button>
        <button type="button" className="nb-btn" onClick={props.onSearch}>
          搜索已有页面 <kbd className="nb-kbd">Ctrl+K</kbd>
        </button>
        <button type="button" className="nb-btn" onClick={props.onShowWorkspace}>
          显示工作区
        </button>
      </div>
    </div>
  );
}

interface EmptyWorkspaceProps {
  trashCount: number;
  onNewPage: () => void;
  onOpenTrash: () => void;
  onOpenFile: () => void;
  onTemplates: () => void;
  onImport: () => void;
}

export function EmptyWorkspace(props: EmptyWorkspaceProps) {
  const { trashCount, onNewPage, onOpenTrash } = props;
  return (
    <div className="nb-main-empty">
      <div className="nb-main-empty-icon">📓</div>
      <h2>当前工作区暂无打开的页面</h2>
      <p>
        创建一篇新的块级笔记、按 Ctrl+O 直接打开本地 .md 文件直编，或拖入 Markdown 文件夹 / Vorpen
        导出 .zip 包构建知识库。
      </p>
      <div className="nb-main-empty-actions">
        <button type="button" className="nb-btn nb-btn-primary" onClick={onNewPage}>
          新建空白页面
        </button>
        <button type="button" className="nb-btn" onClick={props.onOpenFile}>
          打开本地 .md (Ctrl+O)
        </button>
        <button type="button" className="nb-btn" onClick={props.onImport}>
          导入 / Vorpen 迁移
        </button>
        <button type="button" className="nb-btn" onClick={props.onTemplates}>
          浏览模板中心
        </button>
        {trashCount > 0 && (
          <button type="button" className="nb-btn" onClick={onOpenTrash}>
            打开回收站 ({trashCount})
          </button>
        )}
      </div>
    </div>
  );
}
