// The page operations the root runs for the sidebar, topbar, palette and header, with their toasts.
import { useCallback } from "react";
import { flushSync } from "react-dom";
import { error_text } from "../lib/bridge";
import {
  create_page,
  delete_page_permanently,
  duplicate_page,
  empty_trash,
  restore_page,
  trash_page,
  update_page,
} from "../lib/commands/pages";
import { open_new_window } from "../lib/commands/shell";
import { set_setting } from "../lib/commands/workspace";
import { page_of_input } from "../lib/new-page";
import { DEFAULT_DATABASE_ICON, DEFAULT_PAGE_ICON } from "../lib/page-icon";
import {
  pending_page_id,
  with_added_page,
  with_replaced_page,
  with_swapped_page,
} from "../lib/page-list";
import {
  group_children,
  pages_by_id,
  plan_move,
  type DropPlace,
  type SortMode,
} from "../lib/page-tree";
import type { CreatePageInput, Page, PageDetail, UpdatePagePatch } from "../lib/types";
import { failure_text, type ShowToast } from "./toast";
import type { PageSession } from "./use-page-session";

function with_page(detail: PageDetail | null, next: Page): PageDetail | null {
  if (detail === null) return null;
  const breadcrumbs = detail.breadcrumbs.map((crumb) =>
    crumb.id === next.id ? { ...crumb, title: next.title, icon: next.icon } : crumb,
  );
  return { ...detail, page: detail.page.id === next.id ? next : detail.page, breadcrumbs };
}

interface OperationContext {
  session: PageSession;
  showToast: ShowToast;
  refreshStorage: () => void;
  requestFocusTitle: (pageId: string) => void;
  pinned: string[];
  setPinned: (ids: string[]) => void;
  sortMode: SortMode;
}

export function usePageOperations(context: OperationContext) {
  const { session, showToast, refreshStorage, requestFocusTitle, pinned, setPinned, sortMode } =
    context;
  const {
    flush,
    refresh_lists,
    open_page,
    open_new_page,
    navigation_count,
    show_pending_page,
    drop_pending_page,
    setPages,
    setDetail,
    show_detail,
    detailRef,
  } = session;

  const fail = useCallback((error: unknown) => showToast(error_text(error), 3600), [showToast]);

  const create = useCallback(
    async (input: CreatePageInput): Promise<Page> => {
      // A page without a template is shown in the tree at once, while the back end makes it.
      const pending = input.templateId ? null : pending_page_id();
      // Last among its siblings, where the back end puts it.
      if (pending !== null)
        show_pending_page(
          page_of_input(pending, input, Number.MAX_SAFE_INTEGER, new Date().toISOString()),
        );
      // A navigation the user begins while the page is being made wins over opening it.
      const navigation = navigation_count();
      let page: Page;
      try {
        await flush();
        page = await create_page(input);
      } catch (error) {
        if (pending !== null) drop_pending_page(pending);
        throw error;
      }
      // The page is rendered in the task of the answer: a render left to the scheduler waited
      // behind the page's read being sent, and often behind a frame.
      let opened: Promise<void> = Promise.resolve();
      const stay = navigation !== navigation_count();
      flushSync(() => {
        setPages((list) =>
          pending === null ? with_added_page(list, page) : with_swapped_page(list, pending, page),
        );
        if (!stay) opened = open_new_page(page.id);
      });
      if (stay) return page;
      await opened;
      // The title takes the caret only while the new page is still the one opened last.
      if (navigation + 1 === navigation_count()) requestFocusTitle(page.id);
      // The storage counts are not asked again: counting every block is a pass over the
      // workspace, and what the window shows of the storage does not change with a new page
      // (the settings read their own counts when opened).
      return page;
    },
    [
      flush,
      setPages,
      open_new_page,
      navigation_count,
      show_pending_page,
      drop_pending_page,
      requestFocusTitle,
    ],
  );

  /** A page under `parentId` that the editor links to; the open page stays open. */
  const create_subpage = useCallback(
    async (parentId: string, title: string): Promise<Page> => {
      const page = await create_page({ parentId, pageType: "doc", icon: "📄", title });
      setPages((list) => with_added_page(list, page));
      return page;
    },
    [setPages],
  );

  const new_document = useCallback(
    (parentId: string | null = null, title = "无标题") =>
      create({ parentId, pageType: "doc", icon: DEFAULT_PAGE_ICON, title }).catch(fail),
    [create, fail],
  );

  const new_database = useCallback(
    (parentId: string | null = null) =>
      create({
        parentId,
        pageType: "database",
        icon: DEFAULT_DATABASE_ICON,
        title: "无标题数据库",
      }).catch(fail),
    [create, fail],
  );

  const patch_page = useCallback(
    async (id: string, patch: UpdatePagePatch): Promise<Page> => {
      const page = await update_page(id, patch);
      setPages((list) => with_replaced_page(list, page));
      setDetail((detail) => with_page(detail, page));
      return page;
    },
    [setPages, setDetail],
  );

  const rename = useCallback(
    async (id: string, title: string) => {
      try {
        await patch_page(id, { title });
      } catch (error) {
        showToast(`重命名失败：${failure_text(error)}`, 3600);
      }
    },
    [patch_page, showToast],
  );

  const toggle_favourite = useCallback(
    async (page: Page) => {
      try {
        const next = await patch_page(page.id, { isFavorite: !page.isFavorite });
        showToast(next.isFavorite ? "已加入收藏夹" : "已取消收藏");
      } catch (error) {
        fail(error);
      }
    },
    [patch_page, showToast, fail],
  );

  const move_to_trash = useCallback(
    async (id: string) => {
      try {
        await flush();
        await trash_page(id);
        const { pages } = await refresh_lists();
        refreshStorage();
        const shown = detailRef.current?.page.id ?? null;
        if (shown === id || (shown !== null && !pages.some((page) => page.id === shown))) {
          const first = pages[0];
          if (first === undefined) show_detail(null);
          else await open_page(first.id);
        } else if (shown !== null) {
          await open_page(shown);
        }
        showToast("已移至回收站");
      } catch (error) {
        fail(error);
      }
    },
    [flush, refresh_lists, refreshStorage, detailRef, show_detail, open_page, showToast, fail],
  );

  const restore = useCallback(
    async (id: string) => {
      try {
        await restore_page(id);
        await refresh_lists();
        await open_page(id);
        refreshStorage();
        showToast("页面已还原");
      } catch (error) {
        fail(error);
      }
    },
    [refresh_lists, open_page, refreshStorage, showToast, fail],
  );

  const delete_forever = useCallback(
    async (id: string) => {
      try {
        await delete_page_permanently(id);
        session.queue.forget(id);
        await refresh_lists();
        showToast("页面已彻底删除");
      } catch (error) {
        fail(error);
      }
    },
    [session.queue, refresh_lists, showToast, fail],
  );

  const clear_trash = useCallback(async () => {
    try {
      await empty_trash();
      await refresh_lists();
      showToast("回收站已清空");
    } catch (error) {
      fail(error);
    }
  }, [refresh_lists, showToast, fail]);

  const duplicate = useCallback(
    async (id: string) => {
      try {
        await flush();
        const copy = await duplicate_page(id);
        await refresh_lists();
        await open_page(copy.id);
        showToast("已创建页面副本");
      } catch (error) {
        fail(error);
      }
    },
    [flush, refresh_lists, open_page, showToast, fail],
  );

  /** Drops a page on another: the moved page and every sibling whose position changed are written. */
  const move = useCallback(
    async (movedId: string, targetId: string, place: DropPlace) => {
      const pages = session.pages;
      const plan = plan_move(
        pages,
        group_children(pages, sortMode, pinned),
        movedId,
        targetId,
        place,
      );
      if (plan === null) return;
      try {
        const byId = pages_by_id(pages);
        for (const [index, id] of plan.order.entries()) {
          const page = byId.get(id);
          if (page === undefined) continue;
          if (id === movedId) {
            await update_page(id, { parentId: plan.parentId, sortOrder: index });
          } else if (page.sortOrder !== index) {
            await update_page(id, { sortOrder: index });
          }
        }
      } catch (error) {
        fail(error);
      }
      await refresh_lists().catch(fail);
    },
    [session.pages, sortMode, pinned, refresh_lists, fail],
  );

  const toggle_pin = useCallback(
    (id: string) => {
      const pinnedNow = pinned.includes(id);
      const next = pinnedNow ? pinned.filter((item) => item !== id) : [...pinned, id];
      setPinned(next);
      set_setting("pinnedPages", JSON.stringify(next)).catch(() => {});
      showToast(pinnedNow ? "已取消置顶" : "已置顶，会排在同一层级最前面");
    },
    [pinned, setPinned, showToast],
  );

  const open_in_new_window = useCallback(
    async (id: string | null) => {
      try {
        await flush();
        await open_new_window(id);
      } catch (error) {
        showToast(`无法打开新窗口：${failure_text(error)}`);
      }
    },
    [flush, showToast],
  );

  return {
    create,
    create_subpage,
    new_document,
    new_database,
    patch_page,
    rename,
    toggle_favourite,
    move_to_trash,
    restore,
    delete_forever,
    clear_trash,
    duplicate,
    move,
    toggle_pin,
    open_in_new_window,
  };
}

export type PageOperations = ReturnType<typeof usePageOperations>;
