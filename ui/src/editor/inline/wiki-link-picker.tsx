// The page-link picker, opened by typing "[[" in a rich-text block. The editor holds its state
// (open, query, anchor) and does the insertion; the picker lists, filters and reports choices.
import { useMemo, type MouseEvent } from "react";
import { PageIcon } from "../../components/page-icon";
import { useMenuKeys } from "../../components/use-menu-keys";
import { default_icon_for } from "../../lib/page-icon";
import type { Page } from "../../lib/types";
import { place_floating_menu } from "../model/menu-placement";
import type { MenuAnchor } from "../row-contract";
import { UNTITLED } from "./page-link";
import { wiki_link_candidates } from "./wiki-link-candidates";
import "./inline.css";

export const WIKI_PICKER_SIZE = { width: 304, height: 310, bottomReserve: 120 };

export interface WikiLinkPickerProps {
  open: boolean;
  query: string;
  anchor: MenuAnchor | null;
  pages: readonly Page[];
  currentPageId: string;
  /** The editor can create sub-pages. */
  canCreate: boolean;
  onChoosePage: (page: Page) => void;
  onChooseCreate: (title: string) => void;
  onClose: () => void;
}

const DEFAULT_ANCHOR: MenuAnchor = { x: 120, y: 120, bottom: 144 };
const NO_CANDIDATES = { pages: [], create: null };

export function WikiLinkPicker(props: WikiLinkPickerProps) {
  const { open, query, pages, currentPageId, canCreate } = props;
  // The editor renders on every key: a closed picker must not filter and sort every page.
  const candidates = useMemo(
    () => (open ? wiki_link_candidates(pages, query, currentPageId, canCreate) : NO_CANDIDATES),
    [open, pages, query, currentPageId, canCreate],
  );
  const count = candidates.pages.length + (candidates.create === null ? 0 : 1);
  const choose = (index: number) => {
    const page = candidates.pages[index];
    if (page !== undefined) props.onChoosePage(page);
    else if (candidates.create !== null) props.onChooseCreate(candidates.create);
  };
  const { active, setActive, menu } = useMenuKeys({
    open,
    count,
    resetKey: query,
    onChoose: choose,
    onClose: props.onClose,
  });
  if (!open) return null;

  const viewport = { width: window.innerWidth, height: window.innerHeight };
  const { x, y } = place_floating_menu(props.anchor ?? DEFAULT_ANCHOR, WIKI_PICKER_SIZE, viewport);
  const entry = (index: number) => ({
    role: "option",
    "aria-selected": index === active,
    className: `nb-wiki-picker-item${index === active ? " is-active" : ""}`,
    onMouseEnter: () => setActive(index),
    onMouseDown: (event: MouseEvent) => {
      event.preventDefault();
      choose(index);
    },
  });

  return (
    <div
      ref={menu}
      className="nb-editor-floating-menu nb-wiki-picker"
      role="listbox"
      aria-label="双向页面链接选择器"
      style={{ left: x, top: y }}
    >
      <div className="nb-wiki-picker-header">
        <span>{query === "" ? "链接至页面 [[...]]" : `链接至页面: [[${query}`}</span>
        <span>↑↓ 选择 · ↵ 插入</span>
      </div>
      {candidates.pages.map((page, index) => (
        <div key={page.id} {...entry(index)}>
          <PageIcon icon={page.icon} fallback={default_icon_for(page.pageType)} />
          <div>
            {page.title.trim() === "" ? (
              <div>{UNTITLED}</div>
            ) : (
              <div data-i18n-skip="">{page.title}</div>
            )}
            <div className="nb-wiki-picker-description">
              {page.pageType === "database" ? "多维数据库" : "文档页面"}
              {page.isFavorite ? " · ★ 收藏" : ""}
            </div>
          </div>
        </div>
      ))}
      {candidates.create !== null && (
        <div {...entry(candidates.pages.length)}>
          <span aria-hidden="true">＋</span>
          <div>
            <div>{`新建子页面「${candidates.create}」`}</div>
            <div className="nb-wiki-picker-description">立即创建子文档并插入双向引用链接</div>
          </div>
        </div>
      )}
      {count === 0 && (
        <div className="nb-wiki-picker-empty">
          {canCreate ? "未找到匹配的页面，继续输入名称可新建子页面" : "未找到匹配的页面"}
        </div>
      )}
    </div>
  );
}
