// The strip of open tabs, shown once there are two or more.
import { IconButton } from "../../components/icon-button";
import { memo, useEffect, useRef, useState } from "react";
import { PageIcon } from "../../components/page-icon";
import { make_page_icon } from "../../lib/page-icon";
import { pages_by_id } from "../../lib/page-tree";
import type { TabState } from "../../lib/tab-model";
import type { Page } from "../../lib/types";
import { MenuItem, PopupMenu, type MenuPoint } from "../sidebar/popup-menu";

export interface TabItem {
  key: string;
  label: string;
  icon: string | null;
  tooltip: string;
  /** The label and tooltip are a page's title or a file's name: never translated. */
  own: boolean;
}

const TAB_DRAG_TYPE = "text/x-quirlo-tab";

/**
 * What each tab shows: its page's title and icon from the list (the open page's own title until
 * the list has it), a file's name, or nothing yet.
 */
export function tab_items(tabs: TabState, pages: Page[], openPage: Page | null): TabItem[] {
  return tabs.tabs.map((tab) => {
    if (tab.ref === null)
      return { key: tab.key, label: "新标签页", icon: null, tooltip: "新标签页", own: false };
    if (tab.ref.kind === "file") {
      const name = tab.ref.path.split(/[\\/]/).pop() ?? tab.ref.path;
      return {
        key: tab.key,
        label: name,
        icon: make_page_icon("FileText"),
        tooltip: tab.ref.path,
        own: true,
      };
    }
    const id = tab.ref.id;
    const listed = pages_by_id(pages).get(id);
    const shown = openPage?.id === id ? openPage.title : "";
    const title = (listed?.title ?? shown).trim();
    if (title === "")
      return {
        key: tab.key,
        label: "无标题",
        icon: listed?.icon || "📄",
        tooltip: "无标题",
        own: false,
      };
    return { key: tab.key, label: title, icon: listed?.icon || "📄", tooltip: title, own: true };
  });
}

interface TabBarProps {
  items: TabItem[];
  activeKey: string;
  closeShortcut: string;
  onActivate: (key: string) => void;
  onClose: (key: string) => void;
  onCloseOthers: (key: string) => void;
  onCloseRight: (key: string) => void;
  onNew: () => void;
  onMove: (moved: string, target: string) => void;
}

export const TabBar = memo(function TabBar(props: TabBarProps) {
  const stripRef = useRef<HTMLDivElement>(null);
  const [menu, setMenu] = useState<{ key: string; point: MenuPoint } | null>(null);
  const closeTitle = props.closeShortcut ? `关闭 (${props.closeShortcut})` : "关闭";

  useEffect(() => {
    stripRef.current
      ?.querySelector(`[data-tab-key="${CSS.escape(props.activeKey)}"]`)
      ?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [props.activeKey]);

  const focus_tab = (key: string) =>
    requestAnimationFrame(() =>
      stripRef.current?.querySelector<HTMLElement>(`[data-tab-key="${CSS.escape(key)}"]`)?.focus(),
    );

  return (
    <div className="nb-tabbar" role="tablist" aria-label="打开的文档">
      <div
        className="nb-tabbar-strip"
        ref={stripRef}
        onWheel={(event) => {
          if (event.deltaY !== 0) event.currentTarget.scrollLeft += event.deltaY;
        }}
      >
        {props.items.map((item, index) => (
          <div
            key={item.key}
            role="tab"
            tabIndex={item.key === props.activeKey ? 0 : -1}
            aria-selected={item.key === props.activeKey}
            className={`nb-tab ${item.key === props.activeKey ? "is-active" : ""}`}
            data-tab-key={item.key}
            title={item.own ? undefined : item.tooltip}
            draggable
            onClick={() => props.onActivate(item.key)}
            onMouseDown={(event) => {
              if (event.button === 1) event.preventDefault();
            }}
            onAuxClick={(event) => {
              if (event.button === 1) props.onClose(item.key);
            }}
            onContextMenu={(event) => {
              event.preventDefault();
              setMenu({ key: item.key, point: { x: event.clientX, y: event.clientY } });
            }}
            onKeyDown={(event) => {
              const count = props.items.length;
              if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
                const next =
                  props.items[(index + (event.key === "ArrowRight" ? 1 : -1) + count) % count];
                if (next !== undefined) {
                  props.onActivate(next.key);
                  focus_tab(next.key);
                }
              } else if (event.key === "Delete") {
                props.onClose(item.key);
              }
            }}
            onDragStart={(event) => event.dataTransfer.setData(TAB_DRAG_TYPE, item.key)}
            onDragOver={(event) => {
              if (event.dataTransfer.types.includes(TAB_DRAG_TYPE)) event.preventDefault();
            }}
            onDrop={(event) => {
              const moved = event.dataTransfer.getData(TAB_DRAG_TYPE);
              if (moved !== "") props.onMove(moved, item.key);
            }}
          >
            {item.icon !== null && <PageIcon icon={item.icon} />}
            <span
              className="nb-tab-label"
              title={item.own ? item.tooltip : undefined}
              data-i18n-skip={item.own ? "" : undefined}
            >
              {item.label}
            </span>
            <button
              type="button"
              className="nb-tab-close"
              title={closeTitle}
              aria-label={`关闭 ${item.label}`}
              tabIndex={-1}
              onClick={(event) => {
                event.stopPropagation();
                props.onClose(item.key);
              }}
            >
              ×
            </button>
          </div>
        ))}
      </div>
      <IconButton label="新标签页" onClick={props.onNew}>
        +
      </IconButton>
      {menu !== null && (
        <PopupMenu point={menu.point} label="标签页" onClose={() => setMenu(null)}>
          <MenuItem
            label="关闭"
            hint={props.closeShortcut}
            onSelect={() => {
              setMenu(null);
              props.onClose(menu.key);
            }}
          />
          <MenuItem
            label="关闭其他标签页"
            disabled={props.items.length < 2}
            onSelect={() => {
              setMenu(null);
              props.onCloseOthers(menu.key);
            }}
          />
          <MenuItem
            label="关闭右侧标签页"
            disabled={props.items[props.items.length - 1]?.key === menu.key}
            onSelect={() => {
              setMenu(null);
              props.onCloseRight(menu.key);
            }}
          />
        </PopupMenu>
      )}
    </div>
  );
});
