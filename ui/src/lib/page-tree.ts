// The sidebar's page tree: children grouped by parent, each level ordered by the sort mode with
// pinned pages first, and the checks a drag-and-drop move needs.
import type { Page } from "./types";

export const SORT_MODES = [
  { id: "manual", label: "创建顺序（默认）" },
  { id: "updated", label: "最近修改在前" },
  { id: "created", label: "最近创建在前" },
  { id: "titleAsc", label: "名称 A → Z" },
  { id: "titleDesc", label: "名称 Z → A" },
] as const;

export type SortMode = (typeof SORT_MODES)[number]["id"];

export function is_sort_mode(value: unknown): value is SortMode {
  return SORT_MODES.some((mode) => mode.id === value);
}

const TITLE_COLLATOR = new Intl.Collator(["zh-Hans-CN", "en"], {
  numeric: true,
  sensitivity: "base",
});

function by_position(a: Page, b: Page): number {
  if (a.sortOrder !== b.sortOrder) return a.sortOrder < b.sortOrder ? -1 : 1;
  return a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0;
}

function descending(a: string, b: string): number {
  return a < b ? 1 : a > b ? -1 : 0;
}

function compare_by_mode(mode: SortMode, a: Page, b: Page): number {
  switch (mode) {
    case "updated":
      return descending(a.updatedAt, b.updatedAt);
    case "created":
      return descending(a.createdAt, b.createdAt);
    case "titleAsc":
      return TITLE_COLLATOR.compare(a.title, b.title);
    case "titleDesc":
      return TITLE_COLLATOR.compare(b.title, a.title);
    case "manual":
      return 0;
  }
}

/** One level of the tree: pinned pages in pin order, then the rest by the mode, ties by position. */
export function sort_siblings(pages: readonly Page[], mode: SortMode, pinned: readonly string[]) {
  const pinRank = new Map(pinned.map((id, index) => [id, index]));
  const pinnedPages = pages
    .filter((page) => pinRank.has(page.id))
    .sort((a, b) => (pinRank.get(a.id) ?? 0) - (pinRank.get(b.id) ?? 0));
  const others = pages
    .filter((page) => !pinRank.has(page.id))
    .sort((a, b) => compare_by_mode(mode, a, b) || by_position(a, b));
  return [...pinnedPages, ...others];
}

export const TOP_LEVEL = "";

/**
 * Children by parent id, each list sorted. A page whose parent is not in the list (trashed,
 * deleted, never existed) is shown at the top level.
 */
export function group_children(
  pages: readonly Page[],
  mode: SortMode,
  pinned: readonly string[],
): Map<string, Page[]> {
  const ids = new Set(pages.map((page) => page.id));
  const groups = new Map<string, Page[]>();
  for (const page of pages) {
    const parent = page.parentId !== null && ids.has(page.parentId) ? page.parentId : TOP_LEVEL;
    const siblings = groups.get(parent);
    if (siblings === undefined) groups.set(parent, [page]);
    else siblings.push(page);
  }
  for (const [parent, siblings] of groups)
    groups.set(parent, sort_siblings(siblings, mode, pinned));
  return groups;
}

const byIdOfList = new WeakMap<readonly Page[], ReadonlyMap<string, Page>>();

/**
 * The list's pages by id, built once per list: opening a page looks up a few of them, and must
 * not pay for a pass over the whole workspace each time.
 */
export function pages_by_id(pages: readonly Page[]): ReadonlyMap<string, Page> {
  let byId = byIdOfList.get(pages);
  if (byId === undefined) {
    byId = new Map(pages.map((page) => [page.id, page]));
    byIdOfList.set(pages, byId);
  }
  return byId;
}

/** The ids from the top level down to the page's parent, as far as the list knows them. */
export function ancestor_ids(pages: readonly Page[], id: string): string[] {
  const byId = pages_by_id(pages);
  const chain: string[] = [];
  const seen = new Set<string>([id]);
  let parent = byId.get(id)?.parentId ?? null;
  while (parent !== null && byId.has(parent) && !seen.has(parent)) {
    chain.unshift(parent);
    seen.add(parent);
    parent = byId.get(parent)?.parentId ?? null;
  }
  return chain;
}

/** True when `candidate` is `id` itself or lies below it: dropping `id` there would close a cycle. */
export function is_in_subtree(pages: readonly Page[], id: string, candidate: string): boolean {
  return candidate === id || ancestor_ids(pages, candidate).includes(id);
}

export type DropPlace = "before" | "after" | "inside";

export interface PageMove {
  parentId: string | null;
  /** The new sibling order of the target level, the moved page included. */
  order: string[];
}

/**
 * Where a page lands when dropped on `target`: inside it as the last child, or before or after it
 * among its siblings (in the order the tree shows them). Null when the drop would move the page
 * into its own subtree.
 */
export function plan_move(
  pages: readonly Page[],
  shown: Map<string, Page[]>,
  moved: string,
  target: string,
  place: DropPlace,
): PageMove | null {
  if (is_in_subtree(pages, moved, target)) return null;
  const targetPage = pages.find((page) => page.id === target);
  if (targetPage === undefined) return null;
  const ids = new Set(pages.map((page) => page.id));
  const levelParent =
    place === "inside"
      ? target
      : targetPage.parentId !== null && ids.has(targetPage.parentId)
        ? targetPage.parentId
        : null;
  const level = (shown.get(levelParent ?? TOP_LEVEL) ?? [])
    .map((page) => page.id)
    .filter((id) => id !== moved);
  if (place === "inside") level.push(moved);
  else level.splice(level.indexOf(target) + (place === "after" ? 1 : 0), 0, moved);
  return { parentId: levelParent, order: level };
}
