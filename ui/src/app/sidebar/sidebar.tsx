// The left column: quick actions, favourites, tags (tag-section), the page tree with its menus
// (page-menus), and the footer.
import { AppWindow } from "lucide-react";
import { IconButton } from "../../components/icon-button";
import { useCallback, useMemo, useRef, useState } from "react";
import { useLatest } from "../../components/use-latest";
import { is_desktop_shell } from "../../lib/bridge";
import { PageIcon } from "../../components/page-icon";
import { default_icon_for } from "../../lib/page-icon";
import { favourite_pages, is_pending_page, pages_by_id } from "../../lib/page-list";
import { ancestor_ids, group_children, type SortMode } from "../../lib/page-tree";
import type { DropPlace } from "../../lib/page-tree";
import type { Page, PageTag } from "../../lib/types";
import type { PageOperations } from "../use-page-operations";
import { FolderTrees, type FolderTreesProps } from "./folder-tree";
import { PageTree, open_mode, type OpenMode } from "./page-tree";
import { RecentFiles, type RecentFilesProps } from "./recent-files";
import { DailyQuickActions, RecentPagesSection, type SidebarListsProps } from "./workspace-lists";
import type { MenuPoint } from "./popup-menu";
import { SidebarMenus, type SidebarMenu } from "./page-menus";
import { TagSection } from "./tag-section";
import { drag_window } from "../window-drag";
import {
  clamp_sidebar_width,
  DEFAULT_SIDEBAR_WIDTH,
  read_sidebar_width,
  store_sidebar_width,
} from "./sidebar-width";

export interface RenameRequest {
  pageId: string;
  nonce: number;
}

export interface SidebarProps {
  pages: Page[];
  activePageId: string | null;
  collapsed: boolean;
  trashCount: number;
  sortMode: SortMode;
  pinned: string[];
  tags: PageTag[];
  renameRequest: RenameRequest | null;
  renameShortcut: string;
  operations: PageOperations;
  folderTree: Omit<FolderTreesProps, "desktop">;
  recentFiles: RecentFilesProps;
  onAddFolder: () => void;
  onNewMarkdownFile: () => void;
  onOpen: (id: string, mode: OpenMode) => void;
  onSortMode: (mode: SortMode) => void;
  onOpenPalette: () => void;
  onOpenGraph: () => void;
  onOpenTrash: () => void;
  onOpenImport: () => void;
  /** The export dialog for that page. */
  onExportPage: (pageId: string) => void;
  onOpenSettings: () => void;
  onCollapse: () => void;
  lists: SidebarListsProps;
}

/** `current` with `ids` expanded too; the same set when they all were, so the tree keeps its lines. */
function with_expanded(current: Set<string>, ids: readonly string[]): Set<string> {
  if (ids.every((id) => current.has(id))) return current;
  return new Set([...current, ...ids]);
}

export function Sidebar(props: SidebarProps) {
  const { pages, activePageId, operations } = props;
  const desktop = is_desktop_shell();
  const groups = useMemo(
    () => group_children(pages, props.sortMode, props.pinned),
    [pages, props.sortMode, props.pinned],
  );
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set(["page-welcome"]));
  const [menu, setMenu] = useState<SidebarMenu | null>(null);
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [width, setWidth] = useState(read_sidebar_width);
  const [resizing, setResizing] = useState(false);
  const bodyRef = useRef<HTMLDivElement>(null);

  const toggle_expanded = useCallback(
    (id: string, open?: boolean) =>
      setExpanded((current) => {
        const next = new Set(current);
        if (open ?? !next.has(id)) next.add(id);
        else next.delete(id);
        return next;
      }),
    [],
  );

  const reveal = (id: string) =>
    setExpanded((current) => with_expanded(current, ancestor_ids(pages, id)));

  // A newly opened page and its ancestors are expanded (the user may collapse them afterwards).
  const [seenActive, setSeenActive] = useState<string | null>(null);
  if (activePageId !== seenActive) {
    setSeenActive(activePageId);
    if (activePageId !== null) {
      const opened = ancestor_ids(pages, activePageId);
      if (groups.has(activePageId)) opened.push(activePageId);
      setExpanded((current) => with_expanded(current, opened));
    }
  }

  // A new rename request (a new nonce) reveals the page and starts its inline rename; a page the
  // back end is still making has no id to rename yet, so its row takes none.
  const [seenRename, setSeenRename] = useState<RenameRequest | null>(null);
  if (props.renameRequest !== seenRename) {
    setSeenRename(props.renameRequest);
    if (props.renameRequest !== null && !is_pending_page(props.renameRequest.pageId)) {
      reveal(props.renameRequest.pageId);
      setRenamingId(props.renameRequest.pageId);
    }
  }

  // The tree's handlers keep one identity, so the tree renders only when what it shows changes.
  // Its rows name a page by id: the page is looked up as it is now.
  const latest = useLatest(props);
  const tree = useMemo(
    () => ({
      open: (id: string, mode: OpenMode) => latest.current.onOpen(id, mode),
      menu: (id: string, point: MenuPoint) => {
        const page = pages_by_id(latest.current.pages).get(id);
        if (page !== undefined) setMenu({ kind: "page", page, point });
      },
      newChild: (id: string) => {
        toggle_expanded(id, true);
        void latest.current.operations.new_document(id);
      },
      renameDone: (id: string, title: string | null) => {
        setRenamingId(null);
        if (is_pending_page(id)) return;
        const trimmed = title?.trim() ?? "";
        const page = pages_by_id(latest.current.pages).get(id);
        if (trimmed !== "" && trimmed !== page?.title)
          void latest.current.operations.rename(id, trimmed);
      },
      move: (moved: string, target: string, place: DropPlace) =>
        void latest.current.operations.move(moved, target, place),
    }),
    [latest, toggle_expanded],
  );

  const favourites = favourite_pages(pages);

  const page_link = (page: Page, extra?: React.ReactNode) => (
    <div
      key={page.id}
      className={`nb-tree-row nb-flat-row ${page.id === activePageId ? "is-active" : ""}`}
      data-page-row-id={page.id}
      tabIndex={0}
      onClick={(event) => props.onOpen(page.id, open_mode(event))}
      onAuxClick={(event) => {
        if (event.button === 1) props.onOpen(page.id, "tab");
      }}
      onKeyDown={(event) => {
        if (event.key === "Enter") props.onOpen(page.id, "main");
      }}
    >
      <PageIcon
        icon={page.icon}
        fallback={default_icon_for(page.pageType)}
        className="nb-tree-icon"
      />
      <span className="nb-tree-title">{page.title || "无标题"}</span>
      {extra}
    </div>
  );

  const resize_start = (event: React.PointerEvent<HTMLDivElement>) => {
    const left = event.currentTarget.parentElement?.getBoundingClientRect().left ?? 0;
    event.currentTarget.setPointerCapture(event.pointerId);
    setResizing(true);
    document.body.style.cursor = "col-resize";
    const move = (moveEvent: PointerEvent) =>
      setWidth(clamp_sidebar_width(moveEvent.clientX - left));
    const up = (upEvent: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      document.body.style.cursor = "";
      setResizing(false);
      const final = clamp_sidebar_width(upEvent.clientX - left);
      setWidth(final);
      store_sidebar_width(final);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const widthStyle = props.collapsed ? undefined : { width, minWidth: width, maxWidth: width };
  const menuPage = menu?.kind === "page" ? menu.page : null;

  return (
    <aside
      className={`nb-sidebar ${props.collapsed ? "is-collapsed" : ""} ${resizing ? "is-resizing" : ""}`}
      style={widthStyle}
      aria-label="侧边栏"
    >
      <div className="nb-sidebar-titlebar" onMouseDown={drag_window}>
        <span className="nb-sidebar-brand" title="栖页 (Quirlo) v0.8.32">
          栖页
        </span>
        <IconButton
          label="新建窗口 (Ctrl+Shift+N)"
          onClick={() => void operations.open_in_new_window(null)}
        >
          <AppWindow size={15} aria-hidden="true" />
        </IconButton>
        <IconButton label="收起侧边栏 (Ctrl+Shift+L)" onClick={props.onCollapse}>
          «
        </IconButton>
      </div>

      <div className="nb-sidebar-quick">
        <button
          type="button"
          className="nb-sidebar-quick-btn"
          onClick={() => void operations.new_document()}
        >
          新建页面 <kbd className="nb-kbd">Ctrl+N</kbd>
        </button>
        <button
          type="button"
          className="nb-sidebar-quick-btn"
          title="全局搜索与命令面板 (Ctrl+K)"
          onClick={props.onOpenPalette}
        >
          搜索 <kbd className="nb-kbd">Ctrl+K</kbd>
        </button>
        <DailyQuickActions {...props.lists} />
        <button type="button" className="nb-sidebar-quick-btn" onClick={props.onOpenGraph}>
          关系图谱
        </button>
      </div>

      <div className="nb-sidebar-body" ref={bodyRef}>
        {favourites.length > 0 && (
          <section className="nb-sidebar-section" aria-label="收藏夹">
            <div className="nb-sidebar-section-title">收藏夹</div>
            {favourites.map((page) =>
              page_link(
                page,
                <button
                  type="button"
                  className="nb-tree-action"
                  title="取消收藏"
                  aria-label="取消收藏"
                  onClick={(event) => {
                    event.stopPropagation();
                    void operations.toggle_favourite(page);
                  }}
                >
                  ★
                </button>,
              ),
            )}
          </section>
        )}

        <RecentPagesSection
          pages={props.lists.lists.recentPages}
          onClear={props.lists.lists.clearRecent}
          row={page_link}
        />

        <TagSection tags={props.tags} pages={pages} row={page_link} />

        <section className="nb-sidebar-section" aria-label="工作区">
          <div
            className="nb-sidebar-section-title nb-workspace-header"
            title="右键：页面排序方式"
            onContextMenu={(event) => {
              event.preventDefault();
              setMenu({ kind: "sort", point: { x: event.clientX, y: event.clientY + 2 } });
            }}
          >
            <span>工作区</span>
            <IconButton
              label="新建页面"
              title="新建页面 (Ctrl+N)：保存在栖页笔记里，可同步"
              onClick={() => void operations.new_document()}
            >
              +
            </IconButton>
            <IconButton
              label="新建多维数据库"
              title="新建多维数据库：表格、看板、画廊"
              onClick={() => void operations.new_database()}
            >
              ▦
            </IconButton>
            <IconButton
              label="新建 Markdown 文件"
              title={
                desktop && props.folderTree.folders.length > 0
                  ? "新建 Markdown 文件：直接建在打开的文件夹里"
                  : "新建 Markdown 文件：保存在电脑上的 .md 文件，需要选择存放位置（先打开一个文件夹就不用每次选）"
              }
              onClick={props.onNewMarkdownFile}
            >
              M↓
            </IconButton>
            {desktop && (
              <IconButton label="打开文件夹" onClick={props.onAddFolder}>
                📂
              </IconButton>
            )}
          </div>
          <PageTree
            groups={groups}
            activePageId={activePageId}
            pinned={props.pinned}
            expanded={expanded}
            renamingId={renamingId}
            menuPageId={menuPage?.id ?? null}
            scrollRef={bodyRef}
            shown={!props.collapsed}
            onToggleExpanded={toggle_expanded}
            onOpen={tree.open}
            onMenu={tree.menu}
            onNewChild={tree.newChild}
            onRenameDone={tree.renameDone}
            onMove={tree.move}
          />
          <FolderTrees {...props.folderTree} desktop={desktop} />
          {pages.length === 0 &&
            props.folderTree.folders.length === 0 &&
            props.recentFiles.files.length === 0 && (
              <p className="nb-sidebar-hint">
                点上方的 + 新建页面{desktop ? "，或打开一个放笔记的文件夹" : ""}
              </p>
            )}
          <RecentFiles {...props.recentFiles} />
        </section>
      </div>

      <div className="nb-sidebar-footer">
        <button
          type="button"
          className="nb-sidebar-footer-btn"
          title="批量导入 Markdown 文件夹或 Vorpen .zip 导出包"
          onClick={props.onOpenImport}
        >
          导入 / 导出
        </button>
        <button
          type="button"
          className="nb-sidebar-footer-btn"
          title="查看已移至回收站的页面"
          onClick={props.onOpenTrash}
        >
          回收站{props.trashCount > 0 ? ` ${props.trashCount}` : ""}
        </button>
        <button
          type="button"
          className="nb-sidebar-footer-btn"
          title="打开偏好设置 (Ctrl+,)"
          onClick={props.onOpenSettings}
        >
          偏好设置 <span className="nb-sidebar-version">v0.8.32{desktop ? "" : " · Web"}</span>
        </button>
      </div>

      {!props.collapsed && (
        <div
          className="nb-sidebar-resizer"
          role="separator"
          aria-orientation="vertical"
          aria-label="调整侧栏宽度"
          aria-valuemin={200}
          aria-valuemax={480}
          aria-valuenow={width}
          tabIndex={0}
          title="拖动调整宽度，双击恢复默认"
          onPointerDown={resize_start}
          onDoubleClick={() => {
            setWidth(DEFAULT_SIDEBAR_WIDTH);
            store_sidebar_width(DEFAULT_SIDEBAR_WIDTH);
          }}
          onKeyDown={(event) => {
            if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
            const next = clamp_sidebar_width(width + (event.key === "ArrowLeft" ? -16 : 16));
            setWidth(next);
            store_sidebar_width(next);
          }}
        />
      )}

      <SidebarMenus
        menu={menu}
        setMenu={setMenu}
        sortMode={props.sortMode}
        pinned={props.pinned}
        renameShortcut={props.renameShortcut}
        operations={operations}
        onOpen={props.onOpen}
        onSortMode={props.onSortMode}
        onExportPage={props.onExportPage}
        onRename={(pageId) => {
          reveal(pageId);
          setRenamingId(pageId);
        }}
        onExpand={(pageId) => toggle_expanded(pageId, true)}
      />
    </aside>
  );
}
