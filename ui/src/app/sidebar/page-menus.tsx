// The sidebar's two menus: a page's actions (right click on a row) and the page sort order
// (right click on the workspace header, or from the page menu).
import type { Page } from "../../lib/types";
import { SORT_MODES, type SortMode } from "../../lib/page-tree";
import type { PageOperations } from "../use-page-operations";
import type { OpenMode } from "./page-tree";
import { MenuDivider, MenuItem, PopupMenu, clamp_menu_point, type MenuPoint } from "./popup-menu";

export type SidebarMenu =
  { kind: "page"; page: Page; point: MenuPoint } | { kind: "sort"; point: MenuPoint };

export interface SidebarMenusProps {
  menu: SidebarMenu | null;
  setMenu: (menu: SidebarMenu | null) => void;
  sortMode: SortMode;
  pinned: string[];
  renameShortcut: string;
  operations: PageOperations;
  onOpen: (id: string, mode: OpenMode) => void;
  onSortMode: (mode: SortMode) => void;
  onExportPage: (pageId: string) => void;
  /** Reveals the page in the tree and starts its inline rename. */
  onRename: (pageId: string) => void;
  /** Expands the page's row, so a new child shows. */
  onExpand: (pageId: string) => void;
}

export function SidebarMenus(props: SidebarMenusProps) {
  const { menu, setMenu } = props;
  if (menu?.kind === "page") {
    return (
      <PopupMenu
        key="page"
        point={clamp_menu_point(menu.point, 235, 270)}
        label="页面操作"
        onClose={() => setMenu(null)}
      >
        <PageMenuItems {...props} page={menu.page} point={menu.point} />
      </PopupMenu>
    );
  }
  if (menu?.kind === "sort") {
    return (
      <PopupMenu
        key="sort"
        point={clamp_menu_point(menu.point, 220, 240)}
        label="页面排序方式"
        onClose={() => setMenu(null)}
      >
        <div className="nb-menu-caption">页面排序</div>
        {SORT_MODES.map((mode) => (
          <MenuItem
            key={mode.id}
            label={mode.label}
            checked={props.sortMode === mode.id}
            onSelect={() => {
              setMenu(null);
              props.onSortMode(mode.id);
            }}
          />
        ))}
        <div className="nb-menu-note">置顶的页面始终排在同一层级最前</div>
      </PopupMenu>
    );
  }
  return null;
}

function PageMenuItems(props: SidebarMenusProps & { page: Page; point: MenuPoint }) {
  const { page, operations, setMenu } = props;
  const act = (run: () => void) => () => {
    setMenu(null);
    run();
  };
  const sortLabel = SORT_MODES.find((mode) => mode.id === props.sortMode)?.label ?? "";
  const pinned = props.pinned.includes(page.id);
  return (
    <>
      <MenuItem
        label="在新标签页打开"
        hint="Ctrl+点击"
        onSelect={act(() => props.onOpen(page.id, "tab"))}
      />
      <MenuItem
        label="在右侧打开"
        hint="Alt+点击"
        onSelect={act(() => props.onOpen(page.id, "split"))}
      />
      <MenuItem
        label="重命名"
        hint={props.renameShortcut}
        onSelect={act(() => props.onRename(page.id))}
      />
      <MenuItem
        label={page.isFavorite ? "取消收藏" : "加入收藏夹"}
        onSelect={act(() => void operations.toggle_favourite(page))}
      />
      <MenuItem
        label={pinned ? "取消置顶" : "置顶"}
        onSelect={act(() => operations.toggle_pin(page.id))}
      />
      <MenuItem
        label="排序方式"
        hint={sortLabel}
        onSelect={() => setMenu({ kind: "sort", point: props.point })}
      />
      <MenuItem
        label="新建子文档"
        onSelect={act(() => {
          props.onExpand(page.id);
          void operations.new_document(page.id);
        })}
      />
      <MenuItem
        label="新建子数据库"
        onSelect={act(() => {
          props.onExpand(page.id);
          void operations.new_database(page.id);
        })}
      />
      <MenuItem label="复制页面副本" onSelect={act(() => void operations.duplicate(page.id))} />
      <MenuItem label="导出 Markdown" onSelect={act(() => props.onExportPage(page.id))} />
      <MenuDivider />
      <MenuItem
        label="移至回收站"
        danger
        onSelect={act(() => void operations.move_to_trash(page.id))}
      />
    </>
  );
}
