// The sidebar's page tree: children grouped by parent, each level ordered by the sort mode with
// pinned pages first, and the checks a drag-and-drop move needs.
import { derive, pages_by_id, type PageChange, type PageIndex } from "./page-list";
import type { Page } from "./types";

export { pages_by_id, type PageIndex } from "./page-list";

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

/**
 * The order of one level: pinned pages first in pin order, then the rest by the mode, ties by
 * position, then by `place` (a page's place in the list) when given.
 */
function sibling_order(
  mode: SortMode,
  pinned: readonly string[],
  place?: (page: Page) => number,
): SiblingOrder {
  const pinRank = new Map(pinned.map((id, index) => [id, index]));
  return (a, b) => {
    const rankA = pinRank.get(a.id);
    const rankB = pinRank.get(b.id);
    if (rankA !== undefined || rankB !== undefined) {
      if (rankA === undefined) return 1;
      if (rankB === undefined) return -1;
      return rankA - rankB;
    }
    return compare_by_mode(mode, a, b) || by_position(a, b) || (place ? place(a) - place(b) : 0);
  };
}

/** One level of the tree: pinned pages in pin order, then the rest by the mode, ties by position. */
export function sort_siblings(pages: readonly Page[], mode: SortMode, pinned: readonly string[]) {
  return [...pages].sort(sibling_order(mode, pinned));
}

export const TOP_LEVEL = "";

/** The levels of a tree as its rows read them: the sorted children of a parent id. */
export interface PageLevels {
  get(parent: string): readonly Page[] | undefined;
  has(parent: string): boolean;
}

interface PatchedFrom {
  groups: PageGroups;
  changes: readonly PageChange[];
}

/** How many patches back groups remember what changed, for the tree's rows. */
const KEPT_PATCHES = 4;

/**
 * Children by parent id, each level sorted, for one page list, sort mode and pin list. The levels
 * belong to the newest groups patched from them; older groups keep only what changed since.
 */
export class PageGroups implements PageLevels {
  private from: PatchedFrom | null = null;

  constructor(
    readonly levels: Map<string, Page[]>,
    readonly mode: SortMode,
    readonly pinned: readonly string[],
    /** Parent ids no listed page has: their children stand at the top level until one comes. */
    readonly missingParents: ReadonlySet<string>,
  ) {}

  get(parent: string): readonly Page[] | undefined {
    return this.levels.get(parent);
  }

  has(parent: string): boolean {
    return this.levels.has(parent);
  }

  /** The same levels, now holding `changes`, remembered as made from these groups. */
  patched(changes: readonly PageChange[]): PageGroups {
    const next = new PageGroups(this.levels, this.mode, this.pinned, this.missingParents);
    next.from = { groups: this, changes };
    let older: PageGroups = next;
    for (let depth = 0; depth < KEPT_PATCHES && older.from !== null; depth += 1)
      older = older.from.groups;
    older.from = null;
    return next;
  }

  /** Whether a page changed from `before` to `after` keeps its place in its level. */
  keeps_place(before: Page, after: Page): boolean {
    return (
      before.id === after.id &&
      before.parentId === after.parentId &&
      sibling_order(this.mode, this.pinned)(before, after) === 0
    );
  }

  /** The changes that made these groups from `older`, when it was a few patches back; else null. */
  changes_since(older: PageGroups): PageChange[] | null {
    if (older === this) return [];
    const changes: PageChange[] = [];
    for (let from = this.from; from !== null; from = from.groups.from) {
      changes.unshift(...from.changes);
      if (from.groups === older) return changes;
    }
    return null;
  }
}

function parent_key(page: Page, index: PageIndex): string {
  return page.parentId !== null && index.has(page.parentId) ? page.parentId : TOP_LEVEL;
}

function build_groups(pages: readonly Page[], mode: SortMode, pinned: readonly string[]) {
  const index = pages_by_id(pages);
  const levels = new Map<string, Page[]>();
  const missing = new Set<string>();
  for (const page of pages) {
    const parent = parent_key(page, index);
    if (page.parentId !== null && parent === TOP_LEVEL) missing.add(page.parentId);
    const siblings = levels.get(parent);
    if (siblings === undefined) levels.set(parent, [page]);
    else siblings.push(page);
  }
  const order = sibling_order(mode, pinned);
  for (const siblings of levels.values()) siblings.sort(order);
  return new PageGroups(levels, mode, pinned, missing);
}

type SiblingOrder = (a: Page, b: Page) => number;

/** The first place in `siblings` whose page `order` puts at or after `page` (`after`: after). */
function search(siblings: readonly Page[], page: Page, order: SiblingOrder, after: boolean) {
  let low = 0;
  let high = siblings.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    const side = order(siblings[middle] as Page, page);
    if (side < 0 || (after && side === 0)) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** Where `page` stands in `siblings`, or -1. */
function place_in(siblings: readonly Page[], page: Page, order: SiblingOrder): number {
  const at = search(siblings, page, order, false);
  // A removed page has no place left to break ties with: looked for along its level.
  if (siblings[at]?.id === page.id) return at;
  return siblings.findIndex((sibling) => sibling.id === page.id);
}

/** Takes `page` out of its level; false when it is not there. */
function take_out(levels: Map<string, Page[]>, parent: string, page: Page, order: SiblingOrder) {
  const siblings = levels.get(parent);
  const at = siblings === undefined ? -1 : place_in(siblings, page, order);
  if (siblings === undefined || at < 0) return false;
  siblings.splice(at, 1);
  if (siblings.length === 0) levels.delete(parent);
  return true;
}

/** Puts `after` where `before` stands in its level (its order unchanged); false when it is not there. */
function replace_in(
  levels: Map<string, Page[]>,
  parent: string,
  before: Page,
  after: Page,
  order: SiblingOrder,
) {
  const siblings = levels.get(parent);
  const at = siblings === undefined ? -1 : place_in(siblings, before, order);
  if (siblings === undefined || at < 0) return false;
  siblings[at] = after;
  return true;
}

/** Puts `page` into its level where the level's order places it. */
function put_in(levels: Map<string, Page[]>, parent: string, page: Page, order: SiblingOrder) {
  const siblings = levels.get(parent);
  if (siblings === undefined) levels.set(parent, [page]);
  else siblings.splice(search(siblings, page, order, true), 0, page);
}

/**
 * The groups with `changes` moved into their levels, or null where a change reaches beyond its
 * own page (a page others wait for as their parent, a removed page with children, an unlisted
 * parent): those are grouped again from the whole list.
 */
function patch_groups(
  earlier: PageGroups,
  pages: readonly Page[],
  changes: readonly PageChange[],
): PageGroups | null {
  const index = pages_by_id(pages);
  const order = sibling_order(
    earlier.mode,
    earlier.pinned,
    (page) => index.position(page.id) ?? -1,
  );
  const { levels } = earlier;
  for (const { before, after } of changes) {
    const changed = after ?? before;
    if (changed === null) continue;
    if (changed.parentId !== null && !index.has(changed.parentId)) return null;
    if (before === null && earlier.missingParents.has(changed.id)) return null;
    if (after === null && levels.has(changed.id)) return null;
    // A saved page usually keeps its place: it is put back where it stands, with nothing moved.
    if (before !== null && after !== null && earlier.keeps_place(before, after)) {
      if (!replace_in(levels, parent_key(before, index), before, after, order)) return null;
      continue;
    }
    if (before !== null && !take_out(levels, parent_key(before, index), before, order)) return null;
    if (after !== null) put_in(levels, parent_key(after, index), after, order);
  }
  return earlier.patched(changes);
}

const groupsOfList = new WeakMap<readonly Page[], PageGroups>();

function same_ids(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id, index) => id === b[index]);
}

/**
 * Children by parent id, each list sorted. A page whose parent is not in the list (trashed,
 * deleted, never existed) is shown at the top level. Kept per list: a list made from the last
 * one by a few changes gets its groups patched.
 */
export function group_children(
  pages: readonly Page[],
  mode: SortMode,
  pinned: readonly string[],
): PageGroups {
  const fits = (groups: PageGroups) => groups.mode === mode && same_ids(groups.pinned, pinned);
  const groups = derive(
    groupsOfList,
    pages,
    () => build_groups(pages, mode, pinned),
    (earlier, changes) => (fits(earlier) ? patch_groups(earlier, pages, changes) : null),
  );
  if (fits(groups)) return groups;
  const built = build_groups(pages, mode, pinned);
  groupsOfList.set(pages, built);
  return built;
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
  shown: PageLevels,
  moved: string,
  target: string,
  place: DropPlace,
): PageMove | null {
  if (is_in_subtree(pages, moved, target)) return null;
  const byId = pages_by_id(pages);
  const targetPage = byId.get(target);
  if (targetPage === undefined) return null;
  const levelParent =
    place === "inside"
      ? target
      : targetPage.parentId !== null && byId.has(targetPage.parentId)
        ? targetPage.parentId
        : null;
  const level = (shown.get(levelParent ?? TOP_LEVEL) ?? [])
    .map((page) => page.id)
    .filter((id) => id !== moved);
  if (place === "inside") level.push(moved);
  else level.splice(level.indexOf(target) + (place === "after" ? 1 : 0), 0, moved);
  return { parentId: levelParent, order: level };
}
