// The open page and the page lists of a main window, with the debounced block saves. Every
// navigation goes through `open_page`, which flushes pending saves before it loads anything.
import {
  type SetStateAction,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { flushSync } from "react-dom";
import { emit_shell_event, listen_shell_event } from "../lib/bridge";
import {
  get_page_detail,
  get_page_start,
  list_pages,
  list_trashed_pages,
} from "../lib/commands/pages";
import { FIRST_BLOCKS, read_rest } from "../lib/page-parts";
import { set_setting } from "../lib/commands/workspace";
import {
  is_pending_page,
  pages_by_id,
  with_added_page,
  with_removed_page,
  with_replaced_page,
} from "../lib/page-list";
import {
  is_removed_conflict,
  is_save_conflict,
  rebase,
  save_base,
  stored_state,
  type StoredState,
} from "../lib/page-base";
import {
  PageSaveQueue,
  RefusedSaveError,
  SAVE_FAILED_MESSAGE,
  save_failure_text,
} from "../lib/save-queue";
import type { BasedSave, Block, Page, PageDetail, SaveBase, SaveBlockItem } from "../lib/types";
import type { ShowToast } from "./toast";
import { useLatest } from "../components/use-latest";

const LIST_TIME_STEP_MS = 10_000;

/** Sent to every window after a page's save: `{ pageId, updatedAt, window }`. */
export const PAGE_SAVED_EVENT = "page:saved";
export const SAVE_CONFLICT_MESSAGE =
  "这一页的同一块内容刚在另一个窗口保存过，这里的修改没有保存，已显示保存的版本";
export const SAVE_REMOVED_MESSAGE =
  "这里修改的一块刚在另一个窗口删除了：它保持删除，这里的修改没有保存，已显示保存的版本";
// Tells this window's own save events from the others'.
const WINDOW_ID = Math.random().toString(36).slice(2);

type CatchUp = (pageId: string, refused: boolean) => void;

class KnownPages {
  readonly stored = new Map<string, StoredState>();
  private take_in: CatchUp = ignore;

  catch_up(pageId: string, refused: boolean): void {
    this.take_in(pageId, refused);
  }

  set_catch_up(take_in: CatchUp): void {
    this.take_in = take_in;
  }
}

function is_based_save(answer: unknown): answer is BasedSave {
  return (
    typeof answer === "object" &&
    answer !== null &&
    typeof (answer as Partial<BasedSave>).updatedAt === "string"
  );
}

/** Unsaved work outside the block queue (the split pane, the page title). */
export interface PendingWork {
  flush: () => Promise<void>;
  pending: () => boolean;
}

// The item made for a block, kept while the block stays the same object in the same place, so
// the save's request keeps its text (lib/commands/save-request.ts) and a keystroke in a long
// page writes one item again. Frozen, since the request's text is kept with it.
const kept_items = new WeakMap<Block, SaveBlockItem>();

function kept_item(block: Block, index: number): SaveBlockItem | undefined {
  const item = kept_items.get(block);
  // A block object is replaced when it changes; the fields are compared in case one was not.
  const same =
    item !== undefined &&
    item.sortOrder === index &&
    item.id === block.id &&
    item.blockType === block.blockType &&
    item.content === block.content &&
    item.plainText === block.plainText &&
    item.props === block.props;
  return same ? item : undefined;
}

export function save_items(blocks: readonly Block[]): SaveBlockItem[] {
  return blocks.map((block, index) => {
    const kept = kept_item(block, index);
    if (kept !== undefined) return kept;
    const item: SaveBlockItem = Object.freeze({
      id: block.id,
      blockType: block.blockType,
      content: block.content,
      plainText: block.plainText,
      props: block.props,
      sortOrder: index,
    });
    kept_items.set(block, item);
    return item;
  });
}

/**
 * The list's `updatedAt` moves to now at most once per 10 s, so typing does not re-sort the tree.
 * An unchanged list keeps its identity, so the editor's rows do not re-render after each save.
 */
export function touch_page(pages: Page[], pageId: string, now: number): Page[] {
  const page = pages_by_id(pages).get(pageId);
  if (page === undefined) return pages;
  const listed = Date.parse(page.updatedAt);
  if (!Number.isNaN(listed) && now - listed < LIST_TIME_STEP_MS) return pages;
  return with_replaced_page(pages, { ...page, updatedAt: new Date(now).toISOString() });
}

/** The newest time of a page and its blocks, compared as text. */
export function latest_change(detail: PageDetail): string {
  return detail.blocks.reduce(
    (latest, block) => (block.updatedAt > latest ? block.updatedAt : latest),
    detail.page.updatedAt,
  );
}

function ignore(): void {}

/** `write` stores a page's blocks: the encrypting save. */
export function usePageSession(
  showToast: ShowToast,
  write: (pageId: string, items: SaveBlockItem[], base?: SaveBase) => Promise<unknown>,
) {
  const [pages, setPages] = useState<Page[]>([]);
  const [trash, setTrash] = useState<Page[]>([]);
  const [detail, setDetail] = useState<PageDetail | null>(null);
  const [highlightBlockId, setHighlightBlockId] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const detailRef = useLatest(detail);
  const flushers = useRef(new Map<string, PendingWork>());
  // The open page as last read or saved here: what its next save is made from. A page shown
  // otherwise (decrypted, or set by another part) has none, and its saves name no base.
  const [known] = useState(() => new KnownPages());
  const stored = known.stored;
  // Pages shown while the rest of their blocks is read: a save of one would remove the rest.
  const [partial] = useState(() => new Set<string>());

  const [queue] = useState(
    () =>
      // The block list is turned into save items when it is written, not on every key press.
      new PageSaveQueue<readonly Block[]>({
        write: async (pageId, blocks) => {
          if (partial.has(pageId)) throw new Error("the page's blocks were not all read");
          const items = save_items(blocks);
          const state = stored.get(pageId);
          let answer: unknown;
          try {
            answer = await write(pageId, items, state && save_base(state, items));
          } catch (error) {
            if (!is_save_conflict(error)) throw error;
            stored.delete(pageId);
            known.catch_up(pageId, true);
            throw new RefusedSaveError(
              is_removed_conflict(error) ? SAVE_REMOVED_MESSAGE : SAVE_CONFLICT_MESSAGE,
            );
          }
          if (!is_based_save(answer)) {
            stored.delete(pageId);
            return answer;
          }
          stored.set(pageId, stored_state(answer.updatedAt, items));
          const saved = { pageId, updatedAt: answer.updatedAt, window: WINDOW_ID };
          emit_shell_event(PAGE_SAVED_EVENT, saved).catch(ignore);
          if (answer.merged) known.catch_up(pageId, false);
          return answer;
        },
        onSavingChange: setSaving,
        onSaved: (pageId) => setPages((list) => touch_page(list, pageId, Date.now())),
        onFailed: (_pageId, error) =>
          showToast(save_failure_text(error, SAVE_FAILED_MESSAGE), 3600),
      }),
  );

  const refresh_lists = useCallback(async () => {
    const [nextPages, nextTrash] = await Promise.all([list_pages(), list_trashed_pages()]);
    setPages(nextPages);
    setTrash(nextTrash);
    return { pages: nextPages, trash: nextTrash };
  }, []);

  /** Writes every pending save now: the registered ones (split pane, title) first, then the blocks. */
  const flush = useCallback(async () => {
    for (const work of [...flushers.current.values()]) await work.flush().catch(ignore);
    await queue.flush();
  }, [queue]);

  const has_pending = useCallback(
    () => queue.has_pending() || [...flushers.current.values()].some((work) => work.pending()),
    [queue],
  );

  const show_detail = useCallback((next: PageDetail | null, blockId: string | null = null) => {
    setDetail(next);
    setHighlightBlockId(blockId);
  }, []);

  const remember = useCallback(
    (read: PageDetail) => {
      stored.clear();
      stored.set(read.page.id, stored_state(read.page.updatedAt, read.blocks));
    },
    [stored],
  );

  /** Sets the shown page for other parts: a page given whole is not known as stored. */
  const set_detail = useCallback(
    (next: SetStateAction<PageDetail | null>) => {
      if (typeof next !== "function" && next !== null) stored.delete(next.page.id);
      setDetail(next);
    },
    [stored],
  );

  /**
   * Shows the page as stored now, after a save made elsewhere or a merged save here, with the
   * edits not saved yet on top; after a refused save, as stored. Runs in the saves' turn, so no
   * save of the page is on its way meanwhile.
   */
  const catch_up = useCallback(
    (pageId: string, refused: boolean) =>
      void queue.in_turn(async () => {
        const reference = stored.get(pageId);
        if (detailRef.current?.page.id !== pageId || (reference === undefined && !refused)) return;
        const fresh = await get_page_detail(pageId).catch(() => null);
        if (fresh === null) {
          stored.delete(pageId);
          return;
        }
        if (detailRef.current?.page.id !== pageId) return;
        const pending = queue.unstored(pageId);
        let blocks: readonly Block[] = fresh.blocks;
        if (reference === undefined) queue.forget(pageId);
        else if (pending !== undefined) {
          const mine = rebase(pending, reference.blocks, fresh.blocks);
          // Both changed one block: the pending save is refused and the stored page shown then.
          if (mine === null) return;
          blocks = mine;
          queue.schedule(pageId, mine);
        }
        stored.set(pageId, stored_state(fresh.page.updatedAt, fresh.blocks));
        setDetail({ ...fresh, blocks: [...blocks] });
      }),
    [queue, detailRef, stored],
  );
  useLayoutEffect(() => {
    known.set_catch_up(catch_up);
  }, [known, catch_up]);

  // Other windows' saves of the open page are taken in as they happen.
  useEffect(() => {
    let live = true;
    let stop: () => void = ignore;
    listen_shell_event(PAGE_SAVED_EVENT, (event) => {
      const saved = event.payload as { pageId?: unknown; updatedAt?: unknown; window?: unknown };
      if (saved === null || typeof saved !== "object" || saved.window === WINDOW_ID) return;
      if (typeof saved.pageId !== "string") return;
      if (stored.get(saved.pageId)?.updatedAt === saved.updatedAt) return;
      catch_up(saved.pageId, false);
    }).then((unlisten) => (live ? (stop = unlisten) : unlisten()), ignore);
    return () => {
      live = false;
      stop();
    };
  }, [catch_up, stored]);

  // Counts navigations, so a page whose load ends after a later navigation began is not shown
  // over it (a slow first page restored at start must not replace the page the user clicked).
  const navigations = useRef(0);
  // A page just made is the tree's current page from the render that adds it, while its page is
  // still being read: the tree need not wait for a second round trip to show it.
  const [openingId, setOpeningId] = useState<string | null>(null);

  /**
   * Reads the rest of a page shown from its first part, in the saves' turn: each part is added
   * to the page shown as it arrives, after the edits made meanwhile, whose saves wait for the
   * whole page and then write it.
   */
  const take_rest = useCallback(
    (first: PageDetail, blockCount: number) => {
      const pageId = first.page.id;
      partial.add(pageId);
      const shown = () => detailRef.current?.page.id === pageId;
      // Shown before the next event: a key pressed later edits the page with the part in it.
      const show_part = (blocks: Block[]) =>
        flushSync(() =>
          setDetail((current) =>
            current !== null && current.page.id === pageId
              ? { ...current, blocks: [...current.blocks, ...blocks] }
              : current,
          ),
        );
      void queue.in_turn(async () => {
        // The page as stored: its first part and every later part taken so far.
        let read: readonly Block[] = first.blocks;
        const take = (blocks: Block[]) => {
          if (!shown()) throw new Error("another page is shown");
          read = [...read, ...blocks];
          show_part(blocks);
        };
        // Unread, the page stays partial: its saves fail until another page is opened.
        const changed = await read_rest(first, blockCount, take).catch(() => undefined);
        if (changed === undefined || !shown()) return;
        partial.delete(pageId);
        const mine = detailRef.current!.blocks;
        if (changed === null) {
          stored.set(pageId, stored_state(first.page.updatedAt, read));
          if (queue.unstored(pageId) !== undefined) queue.schedule(pageId, mine);
          return;
        }
        // Saved elsewhere meanwhile: the edits made here go on top of the page as it is now.
        let blocks: readonly Block[] = changed.blocks;
        if (queue.unstored(pageId) !== undefined) {
          const rebased = rebase(mine, stored_state("", read).blocks, changed.blocks);
          if (rebased === null) {
            queue.forget(pageId);
            showToast(SAVE_CONFLICT_MESSAGE, 3600);
          } else {
            blocks = rebased;
            queue.schedule(pageId, blocks);
          }
        }
        stored.set(pageId, stored_state(changed.page.updatedAt, changed.blocks));
        flushSync(() => setDetail({ ...changed, blocks: [...blocks] }));
      });
    },
    [partial, queue, stored, detailRef, showToast],
  );

  const load_page = useCallback(
    async (id: string, blockId: string | null, made: boolean) => {
      // A page still being made opens once it is made.
      if (is_pending_page(id)) return;
      const navigation = ++navigations.current;
      setOpeningId(made ? id : null);
      try {
        await flush();
        // A page whose rest could not be read keeps none of the edits made on its first part.
        for (const failed of partial) queue.forget(failed);
        partial.clear();
        // A page opened at a block is read whole, so that the block is there to be shown.
        const { detail: next, blockCount } =
          blockId === null
            ? await get_page_start(id, FIRST_BLOCKS)
            : { detail: await get_page_detail(id), blockCount: 0 };
        if (navigation !== navigations.current) return;
        remember(next);
        if (next.blocks.length < blockCount) {
          stored.delete(id);
          take_rest(next, blockCount);
        }
        show_detail(next, blockId);
        set_setting("lastActivePageId", id).catch(ignore);
      } finally {
        if (navigation === navigations.current) setOpeningId(null);
      }
    },
    [flush, show_detail, remember, stored, take_rest, partial, queue],
  );

  /** Flushes, loads the page and shows it; a failed load is thrown to the caller. */
  const open_page = useCallback(
    (id: string, blockId: string | null = null) => load_page(id, blockId, false),
    [load_page],
  );

  /** `open_page` for a page just created: the tree shows it as current at once. */
  const open_new_page = useCallback((id: string) => load_page(id, null, true), [load_page]);

  /**
   * Shows `page`, which the back end is still making (its id is a pending one), in the tree as
   * the current page, rendered before this returns.
   */
  const show_pending_page = useCallback((page: Page) => {
    flushSync(() => {
      setPages((list) => with_added_page(list, page));
      setOpeningId(page.id);
    });
  }, []);

  /** Takes away a pending page the back end did not make. */
  const drop_pending_page = useCallback((id: string) => {
    setPages((list) => with_removed_page(list, id));
    setOpeningId((current) => (current === id ? null : current));
  }, []);

  const show_nothing = useCallback(async () => {
    const navigation = ++navigations.current;
    setOpeningId(null);
    await flush();
    if (navigation === navigations.current) show_detail(null);
  }, [flush, show_detail]);

  const navigation_count = useCallback(() => navigations.current, []);

  /** The editor reports the whole block list after each change. */
  const edit_blocks = useCallback(
    (pageId: string, blocks: Block[]) => {
      setDetail((current) =>
        current !== null && current.page.id === pageId ? { ...current, blocks } : current,
      );
      queue.schedule(pageId, blocks);
    },
    [queue],
  );

  /** Reloads the open page when it changed elsewhere; a page that is gone gives way to the first. */
  const reload_if_changed = useCallback(
    async (listed: Page[]) => {
      const shown = detailRef.current;
      // A page still taking in its parts finds a change between them itself.
      if (shown === null || queue.is_dirty(shown.page.id) || partial.has(shown.page.id)) return;
      try {
        const fresh = await get_page_detail(shown.page.id);
        const current = detailRef.current;
        if (current === null || current.page.id !== fresh.page.id) return;
        if (
          latest_change(fresh) > latest_change(current) ||
          fresh.page.title !== current.page.title
        ) {
          remember(fresh);
          setDetail(fresh);
        }
      } catch {
        const first = listed[0];
        if (first === undefined) show_detail(null);
        else await open_page(first.id).catch(ignore);
      }
    },
    [detailRef, queue, partial, open_page, show_detail, remember],
  );

  /** Other editors with their own pending saves take part in every flush while registered. */
  const register_flush = useCallback((name: string, work: PendingWork | null) => {
    if (work === null) flushers.current.delete(name);
    else flushers.current.set(name, work);
  }, []);

  return {
    pages,
    setPages,
    trash,
    detail,
    setDetail: set_detail,
    detailRef,
    highlightBlockId,
    saving,
    queue,
    refresh_lists,
    flush,
    open_page,
    open_new_page,
    show_pending_page,
    drop_pending_page,
    openingId,
    navigation_count,
    show_detail,
    show_nothing,
    edit_blocks,
    reload_if_changed,
    register_flush,
    has_pending,
  };
}

export type PageSession = ReturnType<typeof usePageSession>;
