// The workspace page tree: nested rows that open pages, rename in place, and move by drag.
import { useState, type DragEvent, type KeyboardEvent, type MouseEvent } from "react";
import { PageIcon } from "../../components/page-icon";
import { default_icon_for } from "../../lib/page-icon";
import { TOP_LEVEL, type DropPlace } from "../../lib/page-tree";
import type { Page } from "../../lib/types";
import { NameField, RowActions } from "./tree-parts";

export type OpenMode = "main" | "tab" | "split";

const DRAG_TYPE = "text/x-quirlo-page";

/** Alt opens beside, Ctrl/Cmd or the middle button in a new tab, anything else in place. */
export function open_mode(event: {
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  button: number;
}): OpenMode {
  if (event.altKey && event.button === 0) return "split";
  if (event.ctrlKey || event.metaKey || event.button === 1) return "tab";
  return "main";
}

function drop_place(event: DragEvent<HTMLElement>): DropPlace {
  const box = event.currentTarget.getBoundingClientRect();
  const offset = (event.clientY - box.top) / Math.max(1, box.height);
  if (offset < 0.25) return "before";
  if (offset > 0.75) return "after";
  return "inside";
}

export interface PageTreeProps {
  groups: Map<string, Page[]>;
  activePageId: string | null;
  pinned: readonly string[];
  expanded: ReadonlySet<string>;
  renamingId: string | null;
  menuPageId: string | null;
  onToggleExpanded: (id: string, open?: boolean) => void;
  onOpen: (id: string, mode: OpenMode) => void;
  onMenu: (page: Page, point: { x: number; y: number }) => void;
  onNewChild: (page: Page) => void;
  onRenameDone: (page: Page, title: string | null) => void;
  onMove: (movedId: string, targetId: string, place: DropPlace) => void;
}

export function PageTree(props: PageTreeProps) {
  const [dragged, setDragged] = useState<string | null>(null);
  const [drop, setDrop] = useState<{ id: string; place: DropPlace } | null>(null);

  const render_level = (parent: string, depth: number) =>
    (props.groups.get(parent) ?? []).map((page) => {
      const children = props.groups.get(page.id) ?? [];
      const open = props.expanded.has(page.id);
      const classes = [
        "nb-tree-row",
        page.id === props.activePageId ? "is-active" : "",
        page.id === props.menuPageId ? "menu-open" : "",
        page.id === props.renamingId ? "is-renaming" : "",
        page.id === dragged ? "is-dragging" : "",
        drop?.id === page.id ? `is-drop-${drop.place}` : "",
      ];
      const on_click = (event: MouseEvent) => props.onOpen(page.id, open_mode(event));
      const on_key = (event: KeyboardEvent) => {
        if (event.target !== event.currentTarget) return;
        if (event.key === "Enter") props.onOpen(page.id, "main");
        else if (event.key === "ArrowRight" && children.length > 0)
          props.onToggleExpanded(page.id, true);
        else if (event.key === "ArrowLeft") props.onToggleExpanded(page.id, false);
      };
      return (
        <li
          key={page.id}
          className="nb-tree-item"
          role="treeitem"
          aria-expanded={children.length > 0 ? open : undefined}
        >
          <div
            className={classes.filter(Boolean).join(" ")}
            style={{ paddingLeft: 8 + 15 * depth }}
            data-page-row-id={page.id}
            tabIndex={0}
            draggable={props.renamingId !== page.id}
            onClick={on_click}
            onAuxClick={(event) => {
              if (event.button === 1) on_click(event);
            }}
            onMouseDown={(event) => {
              if (event.button === 1) event.preventDefault();
            }}
            onContextMenu={(event) => {
              event.preventDefault();
              props.onMenu(page, { x: event.clientX, y: event.clientY });
            }}
            onKeyDown={on_key}
            onDragStart={(event) => {
              event.dataTransfer.setData(DRAG_TYPE, page.id);
              event.dataTransfer.effectAllowed = "move";
              setDragged(page.id);
            }}
            onDragEnd={() => {
              setDragged(null);
              setDrop(null);
            }}
            onDragOver={(event) => {
              if (!event.dataTransfer.types.includes(DRAG_TYPE)) return;
              event.preventDefault();
              const place = drop_place(event);
              if (drop?.id !== page.id || drop.place !== place) setDrop({ id: page.id, place });
            }}
            onDragLeave={() => setDrop((current) => (current?.id === page.id ? null : current))}
            onDrop={(event) => {
              event.preventDefault();
              const moved = event.dataTransfer.getData(DRAG_TYPE);
              const place = drop_place(event);
              setDrop(null);
              setDragged(null);
              if (moved !== "" && moved !== page.id) {
                if (place === "inside") props.onToggleExpanded(page.id, true);
                props.onMove(moved, page.id, place);
              }
            }}
          >
            {children.length > 0 ? (
              <button
                type="button"
                className="nb-tree-toggle"
                aria-label={open ? "折叠子页面" : "展开子页面"}
                title={open ? "折叠子页面" : "展开子页面"}
                onClick={(event) => {
                  event.stopPropagation();
                  props.onToggleExpanded(page.id);
                }}
              >
                {open ? "▾" : "▸"}
              </button>
            ) : (
              <span className="nb-tree-toggle-space" />
            )}
            <PageIcon
              icon={page.icon}
              fallback={default_icon_for(page.pageType)}
              className="nb-tree-icon"
            />
            {page.id === props.renamingId ? (
              <NameField
                label="页面新名称"
                initial={page.title}
                onDone={(title) => props.onRenameDone(page, title)}
              />
            ) : (
              <span className="nb-tree-title">{page.title || "无标题"}</span>
            )}
            {props.pinned.includes(page.id) && (
              <span className="nb-tree-pin" title="已置顶" aria-label="已置顶">
                📌
              </span>
            )}
            <RowActions
              onMenu={(point) => props.onMenu(page, point)}
              addTitle="新建子页面"
              addLabel="在此页面下新建子页面"
              onAdd={() => props.onNewChild(page)}
            />
          </div>
          {children.length > 0 && open && <ul role="group">{render_level(page.id, depth + 1)}</ul>}
        </li>
      );
    });

  return (
    <ul className="nb-tree" role="tree" aria-label="工作区页面">
      {render_level(TOP_LEVEL, 0)}
    </ul>
  );
}
