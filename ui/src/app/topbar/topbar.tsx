// The topbar: breadcrumbs, view switches, save state, search, theme, favourite, page menu and
// the window buttons the page draws itself.
import { IconButton } from "../../components/icon-button";
import { useEffect, useState } from "react";
import { PageIcon } from "../../components/page-icon";
import { shell_window } from "../../lib/bridge";
import type { PageDetail } from "../../lib/types";
import type { ViewMode } from "../preferences";
import type { ThemeControl } from "../use-theme";
import type { KnowledgeToggle } from "../knowledge/use-knowledge";
import { drag_window } from "../window-drag";
import { PageMenu, type PageMenuProps } from "./page-menu";
import { ThemePicker } from "./theme-picker";

const VIEW_MODES: readonly { id: ViewMode; label: string; title: string }[] = [
  { id: "wysiwyg", label: "所见即所得", title: "所见即所得富文本视图 (Ctrl+/)" },
  { id: "source", label: "源码", title: "Markdown 纯源码视图 (Ctrl+/)" },
  { id: "split", label: "分屏", title: "左右分屏实时预览" },
];

interface TopbarProps {
  detail: PageDetail | null;
  /** The open local Markdown file, shown instead of the page. */
  /** `text`: a plain text file in the text-file editor rather than a Markdown file. */
  localFile: { name: string; path: string; text?: boolean } | null;
  sidebarCollapsed: boolean;
  saving: boolean;
  viewMode: ViewMode;
  showOutline: boolean;
  windowControls: boolean;
  theme: ThemeControl;
  onOpenThemes: () => void;
  menu: Omit<PageMenuProps, "onClose" | "isDocument">;
  onExpandSidebar: () => void;
  onOpenPage: (id: string) => void;
  onViewMode: (mode: ViewMode) => void;
  onToggleOutline: () => void;
  onSearch: () => void;
  onToggleFavourite: () => void;
  /** Present while the knowledge base is on. */
  knowledge: KnowledgeToggle | null;
}

function WindowButtons() {
  const [maximised, setMaximised] = useState(false);
  useEffect(() => {
    const shell = shell_window();
    if (shell === null) return;
    const read = () => void shell.isMaximized().then(setMaximised, () => {});
    read();
    return shell.onResized(read);
  }, []);
  const shell = shell_window();
  return (
    <div className="nb-winctl" role="group" aria-label="窗口">
      <button
        type="button"
        className="nb-winctl-btn"
        title="最小化"
        aria-label="最小化"
        onClick={() => void shell?.minimize()}
      >
        —
      </button>
      <button
        type="button"
        className="nb-winctl-btn"
        title={maximised ? "向下还原" : "最大化"}
        aria-label={maximised ? "向下还原" : "最大化"}
        onClick={() => void shell?.toggleMaximize()}
      >
        ▢
      </button>
      <button
        type="button"
        className="nb-winctl-btn nb-winctl-close"
        title="关闭"
        aria-label="关闭"
        onClick={() => void shell?.close().catch(() => shell.destroy())}
      >
        ✕
      </button>
    </div>
  );
}

export function Topbar(props: TopbarProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  const { detail } = props;
  const { localFile } = props;
  const page = localFile === null ? (detail?.page ?? null) : null;
  const isDocument =
    (localFile !== null && localFile.text !== true) ||
    (page !== null && page.pageType !== "database");
  return (
    <header
      className={`nb-topbar ${props.sidebarCollapsed ? "is-sidebar-collapsed" : ""}`}
      onMouseDown={drag_window}
    >
      <div className="nb-topbar-left">
        {props.sidebarCollapsed && (
          <IconButton label="展开侧边栏 (Ctrl+Shift+L)" onClick={props.onExpandSidebar}>
            »
          </IconButton>
        )}
        {localFile !== null && (
          <span className="nb-topbar-file">
            {localFile.text === true ? (
              <span className="nb-topbar-file-badge" title="直接编辑磁盘上的文件">
                文本文件
              </span>
            ) : (
              <span className="nb-topbar-file-badge" title="直接编辑磁盘上的文件，保存即写回">
                磁盘文件
              </span>
            )}
            <span className="nb-topbar-file-name" title={localFile.path}>
              {localFile.name}
            </span>
          </span>
        )}
        {detail !== null && page !== null && (
          <nav className="nb-breadcrumb" aria-label="页面路径">
            {detail.breadcrumbs.map((crumb, index) => {
              const last = index === detail.breadcrumbs.length - 1;
              const icon = last ? detail.page.icon : crumb.icon;
              const title = last ? detail.page.title : crumb.title;
              return (
                <span key={crumb.id} className="nb-breadcrumb-part">
                  {index > 0 && <span className="nb-breadcrumb-sep">/</span>}
                  <button
                    type="button"
                    className="nb-breadcrumb-item"
                    aria-current={last ? "page" : undefined}
                    onClick={() => props.onOpenPage(crumb.id)}
                  >
                    <PageIcon icon={icon} />
                    <span>{title || "无标题"}</span>
                  </button>
                </span>
              );
            })}
          </nav>
        )}
      </div>
      <div className="nb-topbar-right">
        {isDocument && (
          <>
            <div className="nb-viewmode" role="group" aria-label="编辑视图切换">
              {VIEW_MODES.map((mode) => (
                <button
                  key={mode.id}
                  type="button"
                  title={mode.title}
                  aria-pressed={props.viewMode === mode.id}
                  className={props.viewMode === mode.id ? "is-active" : ""}
                  onClick={() => props.onViewMode(mode.id)}
                >
                  {mode.label}
                </button>
              ))}
            </div>
            <IconButton
              label="大纲目录 TOC (Ctrl+Shift+1)"
              className={props.showOutline ? "is-active" : ""}
              aria-pressed={props.showOutline}
              onClick={props.onToggleOutline}
            >
              ☰
            </IconButton>
            <span className="nb-topbar-divider" />
          </>
        )}
        {props.knowledge !== null && (
          <IconButton
            label="关联知识面板"
            className={props.knowledge.shown ? "is-active" : ""}
            aria-pressed={props.knowledge.shown}
            onClick={props.knowledge.onToggle}
          >
            ✦
          </IconButton>
        )}
        {(page !== null || localFile !== null) && (
          <span
            className={`nb-save-pill ${props.saving ? "is-saving" : ""}`}
            title="实时本地持久化"
            data-testid="save-state"
          >
            <span className="nb-save-dot" />
            {props.saving ? "保存中..." : "已保存"}
          </span>
        )}
        <IconButton label="全局搜索 (Ctrl+K)" onClick={props.onSearch}>
          ⌕
        </IconButton>
        <ThemePicker control={props.theme} onOpenThemes={props.onOpenThemes} />
        {page !== null && (
          <IconButton
            label={page.isFavorite ? "取消收藏" : "加入收藏夹"}
            className={`nb-fav-btn ${page.isFavorite ? "is-active" : ""}`}
            onClick={props.onToggleFavourite}
          >
            {page.isFavorite ? "★" : "☆"}
          </IconButton>
        )}
        {(page !== null || localFile !== null) && (
          <div className="nb-page-menu-wrap">
            <IconButton
              label="页面排版与更多操作"
              className="nb-page-menu-btn"
              aria-expanded={menuOpen}
              onClick={() => setMenuOpen(!menuOpen)}
            >
              ⋯
            </IconButton>
            {menuOpen && (
              <PageMenu
                {...props.menu}
                isDocument={isDocument}
                onClose={() => setMenuOpen(false)}
              />
            )}
          </div>
        )}
        {props.windowControls && <WindowButtons />}
      </div>
    </header>
  );
}
