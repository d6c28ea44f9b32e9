// One row of the page tree. Rows are memoised and take only what they show, so a change
// elsewhere in the window (a key in the editor, another row's state, a save that moves the
// page's time) does not render them.
import { memo, type DragEvent, type KeyboardEvent, type MouseEvent } from "react";
import { PageIcon } from "../../components/page-icon";
import { default_icon_for } from "../../lib/page-icon";
import type { DropPlace } from "../../lib/page-tree";
import type { RowFields } from "./tree-lines";
import { NameField, RowActions } from "./tree-parts";

export type OpenMode = "main" | "tab" | "split";

export const DRAG_TYPE = "text/x-quirlo-page";

/** The height of a row in pixels; the windowed list places rows by it (see sidebar.css). */
export const TREE_ROW_HEIGHT = 28;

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

/** What rows do, kept under one identity for the tree's lifetime; a page is named by its id. */
export interface TreeRowActions {
  toggle: (id: string, open?: boolean) => void;
  open: (id: string, mode: OpenMode) => void;
  menu: (id: string, point: { x: number; y: number }) => void;
  newChild: (id: string) => void;
  renameDone: (id: string, title: string | null) => void;
  dragStart: (id: string) => void;
  dragEnd: () => void;
  dragOver: (id: string, place: DropPlace) => void;
  dragLeave: (id: string) => void;
  drop: (moved: string, target: string, place: DropPlace) => void;
}

/** The page is given as the fields the row shows: the tree keeps its rows for a change of any other. */
export interface TreeRowProps extends RowFields {
  depth: number;
  /** Position in the flattened visible tree: the row's place in the windowed list. */
  index: number;
  hasChildren: boolean;
  open: boolean;
  active: boolean;
  menuOpen: boolean;
  renaming: boolean;
  pinned: boolean;
  dragging: boolean;
  dropPlace: DropPlace | null;
  actions: TreeRowActions;
}

export const TreeRow = memo(function TreeRow(props: TreeRowProps) {
  const { id, title, actions } = props;
  const classes = [
    "nb-tree-row",
    props.active ? "is-active" : "",
    props.menuOpen ? "menu-open" : "",
    props.renaming ? "is-renaming" : "",
    props.dragging ? "is-dragging" : "",
    props.dropPlace !== null ? `is-drop-${props.dropPlace}` : "",
  ];
  const on_click = (event: MouseEvent) => actions.open(id, open_mode(event));
  const on_key = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter") actions.open(id, "main");
    else if (event.key === "ArrowRight" && props.hasChildren) actions.toggle(id, true);
    else if (event.key === "ArrowLeft") actions.toggle(id, false);
  };
  return (
    <li
      className="nb-tree-item"
      role="treeitem"
      aria-level={props.depth + 1}
      aria-expanded={props.hasChildren ? props.open : undefined}
      style={{ top: props.index * TREE_ROW_HEIGHT }}
    >
      <div
        className={classes.filter(Boolean).join(" ")}
        style={{ paddingLeft: 8 + 15 * props.depth }}
        data-page-row-id={id}
        tabIndex={0}
        draggable={!props.renaming}
        onClick={on_click}
        onAuxClick={(event) => {
          if (event.button === 1) on_click(event);
        }}
        onMouseDown={(event) => {
          if (event.button === 1) event.preventDefault();
        }}
        onContextMenu={(event) => {
          event.preventDefault();
          actions.menu(id, { x: event.clientX, y: event.clientY });
        }}
        onKeyDown={on_key}
        onDragStart={(event) => {
          event.dataTransfer.setData(DRAG_TYPE, id);
          event.dataTransfer.effectAllowed = "move";
          actions.dragStart(id);
        }}
        onDragEnd={actions.dragEnd}
        onDragOver={(event) => {
          if (!event.dataTransfer.types.includes(DRAG_TYPE)) return;
          event.preventDefault();
          const place = drop_place(event);
          if (props.dropPlace !== place) actions.dragOver(id, place);
        }}
        onDragLeave={() => actions.dragLeave(id)}
        onDrop={(event) => {
          event.preventDefault();
          actions.drop(event.dataTransfer.getData(DRAG_TYPE), id, drop_place(event));
        }}
      >
        {props.hasChildren ? (
          <button
            type="button"
            className="nb-tree-toggle"
            aria-label={props.open ? "折叠子页面" : "展开子页面"}
            title={props.open ? "折叠子页面" : "展开子页面"}
            onClick={(event) => {
              event.stopPropagation();
              actions.toggle(id);
            }}
          >
            {props.open ? "▾" : "▸"}
          </button>
        ) : (
          <span className="nb-tree-toggle-space" />
        )}
        <PageIcon
          icon={props.icon}
          fallback={default_icon_for(props.pageType)}
          className="nb-tree-icon"
        />
        {props.renaming ? (
          <NameField
            label="页面新名称"
            initial={title}
            onDone={(name) => actions.renameDone(id, name)}
          />
        ) : (
          <span className="nb-tree-title">{title || "无标题"}</span>
        )}
        {props.pinned && (
          <span className="nb-tree-pin" title="已置顶" aria-label="已置顶">
            📌
          </span>
        )}
        <RowActions
          onMenu={(point) => actions.menu(id, point)}
          addTitle="新建子页面"
          addLabel="在此页面下新建子页面"
          onAdd={() => actions.newChild(id)}
        />
      </div>
    </li>
  );
});
