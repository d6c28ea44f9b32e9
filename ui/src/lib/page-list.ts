// Page lists changed one page at a time. A list made by these helpers remembers the change that
// made it, so what is derived from a list (its index by id, the tree's levels) is patched from the
// previous list's instead of being built again from every page: at 50,000 pages a rebuild costs
// more than a frame, and adding or saving a page must cost what it changes.
import type { Page } from "./types";

/** One page added (`before` null), changed, or removed (`after` null). */
export interface PageChange {
  before: Page | null;
  after: Page | null;
  /** Where the page is: in the new list when added or changed, in the old one when removed. */
  index: number;
}

interface Step {
  previous: readonly Page[];
  /** In the order they were made. */
  changes: readonly PageChange[];
}

const stepOf = new WeakMap<readonly Page[], Step>();

/**
 * How many changes back a derivation looks for a list it has a value of. Older steps are let go,
 * so a long session of saves does not keep every list it made alive.
 */
const KEPT_STEPS = 4;

function made_from(previous: readonly Page[], next: Page[], changes: PageChange[]): Page[] {
  stepOf.set(next, { previous, changes });
  let list = previous;
  for (let depth = 1; depth < KEPT_STEPS; depth += 1) {
    const step = stepOf.get(list);
    if (step === undefined) return next;
    list = step.previous;
  }
  stepOf.delete(list);
  return next;
}

/** Pages by id, and where each stands in its list. */
export interface PageIndex {
  get(id: string): Page | undefined;
  has(id: string): boolean;
  position(id: string): number | undefined;
}

interface IndexMaps {
  byId: Map<string, Page>;
  positions: Map<string, number>;
}

function index_maps(pages: readonly Page[]): IndexMaps {
  const byId = new Map<string, Page>();
  const positions = new Map<string, number>();
  pages.forEach((page, index) => {
    byId.set(page.id, page);
    positions.set(page.id, index);
  });
  return { byId, positions };
}

/**
 * The maps move on to the index of a list made from this one; an index whose maps were taken
 * builds its own again from its list if it is still asked.
 */
class ListIndex implements PageIndex {
  constructor(
    private readonly pages: readonly Page[],
    private maps: IndexMaps | null,
  ) {}

  private own(): IndexMaps {
    this.maps ??= index_maps(this.pages);
    return this.maps;
  }

  take(): IndexMaps {
    const maps = this.own();
    this.maps = null;
    return maps;
  }

  position(id: string): number | undefined {
    return this.own().positions.get(id);
  }

  get(id: string): Page | undefined {
    return this.own().byId.get(id);
  }

  has(id: string): boolean {
    return this.own().byId.has(id);
  }
}

/**
 * The value `cache` holds for `pages`; else, when `pages` came from a list it holds a value of by
 * a few changes, that value handed to `patch` (which may change it in place, or give null to have
 * it built); else `build()`. The value moves to the newer list: an older list asked again builds
 * its own.
 */
export function derive<T>(
  cache: WeakMap<readonly Page[], T>,
  pages: readonly Page[],
  build: () => T,
  patch: (earlier: T, changes: readonly PageChange[]) => T | null,
): T {
  const known = cache.get(pages);
  if (known !== undefined) return known;
  const changes: PageChange[] = [];
  let value: T | null = null;
  for (let step = stepOf.get(pages); step !== undefined; step = stepOf.get(step.previous)) {
    changes.unshift(...step.changes);
    const earlier = cache.get(step.previous);
    if (earlier === undefined) continue;
    cache.delete(step.previous);
    value = patch(earlier, changes);
    break;
  }
  value ??= build();
  cache.set(pages, value);
  return value;
}

const indexOfList = new WeakMap<readonly Page[], ListIndex>();

/**
 * The list's pages by id: built once for a list and patched for the lists made from it, so
 * looking up a few pages never pays for a pass over the workspace.
 */
export function pages_by_id(pages: readonly Page[]): PageIndex {
  return derive(
    indexOfList,
    pages,
    () => new ListIndex(pages, index_maps(pages)),
    (earlier, changes) => {
      const maps = earlier.take();
      for (const [at, { before, after, index }] of changes.entries()) {
        if (after !== null) {
          maps.byId.set(after.id, after);
          maps.positions.set(after.id, index);
          continue;
        }
        // A removal moves every later page up (built again), unless it was the last page or
        // another page takes its place.
        const next = changes[at + 1];
        const refilled = next?.before === null && next.index === index;
        if (!refilled && index !== maps.positions.size - 1) return null;
        if (before === null) continue;
        maps.byId.delete(before.id);
        maps.positions.delete(before.id);
      }
      return new ListIndex(pages, maps);
    },
  );
}

// A page shown before the back end has made it carries an id of this kind until the answer
// gives its own (stored ids are UUIDs): nothing may be asked of the back end about it.
const PENDING_ID_PREFIX = "pending:";
let pendingCount = 0;

/** A new id for a page being made. */
export function pending_page_id(): string {
  pendingCount += 1;
  return `${PENDING_ID_PREFIX}${pendingCount}`;
}

/** Whether `id` names a page the back end is still making. */
export function is_pending_page(id: string): boolean {
  return id.startsWith(PENDING_ID_PREFIX);
}

/** The list with `page` added at its end; the same list when it already holds that id. */
export function with_added_page(pages: Page[], page: Page): Page[] {
  if (pages_by_id(pages).has(page.id)) return pages;
  const next = pages.concat([page]);
  return made_from(pages, next, [{ before: null, after: page, index: pages.length }]);
}

/** The list with the page of `page`'s id replaced by it; the same list when it holds no such page. */
export function with_replaced_page(pages: Page[], page: Page): Page[] {
  const index = pages_by_id(pages).position(page.id);
  if (index === undefined) return pages;
  const next = pages.slice();
  const before = next[index] as Page;
  next[index] = page;
  return made_from(pages, next, [{ before, after: page, index }]);
}

/** The list without the page of that id; the same list when it holds no such page. */
export function with_removed_page(pages: Page[], id: string): Page[] {
  const index = pages_by_id(pages).position(id);
  if (index === undefined) return pages;
  const next = pages.slice();
  const [before] = next.splice(index, 1);
  return made_from(pages, next, [{ before: before as Page, after: null, index }]);
}

/**
 * The list with the page of `id` replaced, in its place, by `page`, which has another id: a page
 * shown before the back end gave it its id. Without `id`, `page` is added at the end.
 */
export function with_swapped_page(pages: Page[], id: string, page: Page): Page[] {
  const index = pages_by_id(pages).position(id);
  if (index === undefined) return with_added_page(pages, page);
  if (pages_by_id(pages).has(page.id)) return with_removed_page(pages, id);
  const next = pages.slice();
  const before = next[index] as Page;
  next[index] = page;
  return made_from(pages, next, [
    { before, after: null, index },
    { before: null, after: page, index },
  ]);
}

const favouritesOfList = new WeakMap<readonly Page[], readonly Page[]>();

/** The favourite pages in list order; the same array while the changes leave them alone. */
export function favourite_pages(pages: readonly Page[]): readonly Page[] {
  return derive(
    favouritesOfList,
    pages,
    () => pages.filter((page) => page.isFavorite),
    (earlier, changes) => {
      let favourites = earlier;
      for (const { before, after } of changes) {
        if (before?.isFavorite !== true && after?.isFavorite !== true) continue;
        const id = (after ?? before)?.id;
        favourites = favourites.filter((page) => page.id !== id);
        if (after?.isFavorite !== true) continue;
        const index = pages_by_id(pages);
        const place = index.position(after.id) ?? 0;
        const at = favourites.findIndex((page) => (index.position(page.id) ?? -1) > place);
        favourites =
          at < 0
            ? [...favourites, after]
            : [...favourites.slice(0, at), after, ...favourites.slice(at)];
      }
      return favourites;
    },
  );
}
