// The page tree's rows: the visible tree flattened into lines, and those lines patched when a node
// opens or closes or a few pages change, so a new or saved page costs its own rows.
import type { PageChange } from "../../lib/page-list";
import { TOP_LEVEL, type PageGroups, type PageLevels } from "../../lib/page-tree";
import type { Page } from "../../lib/types";

/** What a row shows of its page (the row is given these fields and no others). */
export type RowFields = Pick<Page, "id" | "title" | "icon" | "pageType">;

function shows_same(a: RowFields, b: RowFields): boolean {
  return a.id === b.id && a.title === b.title && a.icon === b.icon && a.pageType === b.pageType;
}

export interface TreeLine {
  /**
   * The page as of the last change its row shows: a change of nothing the row shows (a save
   * moving the page's time) keeps the older object, so the rows are not copied for it.
   */
  page: Page;
  depth: number;
  hasChildren: boolean;
  open: boolean;
}

/** Appends to `lines` the rows below `parent`: each page, then its children when it is expanded. */
function push_lines(
  lines: TreeLine[],
  groups: PageLevels,
  expanded: ReadonlySet<string>,
  parent: string,
  depth: number,
): TreeLine[] {
  for (const page of groups.get(parent) ?? []) push_page(lines, groups, expanded, page, depth);
  return lines;
}

/** Appends the row of `page`, then its children's when it is expanded. */
function push_page(
  lines: TreeLine[],
  groups: PageLevels,
  expanded: ReadonlySet<string>,
  page: Page,
  depth: number,
): TreeLine[] {
  const hasChildren = (groups.get(page.id)?.length ?? 0) > 0;
  const open = hasChildren && expanded.has(page.id);
  lines.push({ page, depth, hasChildren, open });
  if (open) push_lines(lines, groups, expanded, page.id, depth + 1);
  return lines;
}

/** The rows of the tree as shown: each page, then its children when it is expanded. */
export function visible_lines(groups: PageLevels, expanded: ReadonlySet<string>): TreeLine[] {
  return push_lines([], groups, expanded, TOP_LEVEL, 0);
}

export interface TreeLines {
  groups: PageGroups;
  expanded: ReadonlySet<string>;
  lines: TreeLine[];
}

/** The row of page `id`, looked for from `from` on, then before it. */
function line_of(lines: readonly TreeLine[], id: string, from = 0): number {
  const start = Math.min(Math.max(0, from), lines.length);
  for (let at = start; at < lines.length; at += 1)
    if ((lines[at] as TreeLine).page.id === id) return at;
  for (let at = 0; at < start; at += 1) if ((lines[at] as TreeLine).page.id === id) return at;
  return -1;
}

// Where the patch that made a list of rows put the rows of the pages it changed, so the tree
// finds a new page's row (to scroll it into view) without reading every row before it.
const placedIn = new WeakMap<readonly TreeLine[], ReadonlyMap<string, number>>();

/** The row of page `id`, or -1: looked for first where the patch that made `lines` put it. */
export function row_of(lines: readonly TreeLine[], id: string): number {
  return line_of(lines, id, placedIn.get(lines)?.get(id) ?? 0);
}

/** The end of the rows of the line at `at` and of its shown subtree. */
function subtree_end(lines: readonly TreeLine[], at: number): number {
  const depth = (lines[at] as TreeLine).depth;
  let end = at + 1;
  while (end < lines.length && (lines[end] as TreeLine).depth > depth) end += 1;
  return end;
}

interface ShownLevel {
  level: readonly Page[];
  /** The page's place in its level. */
  index: number;
  /** The row the level's first page is shown at, and the level's depth. */
  start: number;
  depth: number;
}

/** The level of `page` as `lines` show it, or null when its level is not shown. */
function shown_level(
  lines: readonly TreeLine[],
  groups: PageGroups,
  page: Page,
): ShownLevel | null {
  let parent = page.parentId ?? TOP_LEVEL;
  let level = groups.get(parent);
  let index = level?.indexOf(page) ?? -1;
  if (index < 0) {
    parent = TOP_LEVEL;
    level = groups.get(TOP_LEVEL);
    index = level?.indexOf(page) ?? -1;
  }
  if (level === undefined || index < 0) return null;
  if (parent === TOP_LEVEL) return { level, index, start: 0, depth: 0 };
  const row = line_of(lines, parent);
  if (row < 0 || !(lines[row] as TreeLine).open) return null;
  return { level, index, start: row + 1, depth: (lines[row] as TreeLine).depth + 1 };
}

/** Where the rows of `page` go among `lines`, or null when its level is not shown. */
function place_of(
  lines: readonly TreeLine[],
  groups: PageGroups,
  page: Page,
  waiting: ReadonlySet<string>,
): { at: number; depth: number } | null {
  const shown = shown_level(lines, groups, page);
  if (shown === null) return null;
  const { level, index, start, depth } = shown;
  // Before the next sibling shown, else after the previous one's rows, else first in the level.
  // A sibling's row comes no sooner than its place in the level, less the rows still to come.
  const near = (place: number) => start + place - waiting.size;
  for (let next = index + 1; next < level.length; next += 1) {
    const sibling = level[next] as Page;
    if (!waiting.has(sibling.id)) return { at: line_of(lines, sibling.id, near(next)), depth };
  }
  for (let back = index - 1; back >= 0; back -= 1) {
    const sibling = level[back] as Page;
    if (waiting.has(sibling.id)) continue;
    const row = line_of(lines, sibling.id, near(back));
    return { at: row < 0 ? row : subtree_end(lines, row), depth };
  }
  return { at: start, depth };
}

/** `lines` with `row` put in at `at`, copied once (a copy grown by a splice is copied twice). */
function with_row(lines: readonly TreeLine[], at: number, row: TreeLine): TreeLine[] {
  const next = new Array<TreeLine>(lines.length + 1);
  for (let index = 0; index < at; index += 1) next[index] = lines[index] as TreeLine;
  next[at] = row;
  for (let index = at; index < lines.length; index += 1) next[index + 1] = lines[index] as TreeLine;
  return next;
}

/**
 * `previous.lines` with the rows of the changed pages taken out and put back where the groups
 * now place them (a moved page with its shown subtree), and their parents' toggles updated; a
 * page that keeps its place has its row's page replaced where it stands when the row shows a
 * change (a save that only moves its time leaves the rows as they are).
 * The rows are copied once, at the first change: at 50,000 pages each copy costs milliseconds.
 */
function lines_with_changes(
  previous: TreeLines,
  groups: PageGroups,
  changes: readonly PageChange[],
): TreeLine[] | null {
  const { expanded } = previous;
  let lines = previous.lines;
  let copied = false;
  const own = () => {
    if (!copied) lines = lines.slice();
    copied = true;
    return lines;
  };
  // Each changed page as the rows show it (null: added by these changes) and as it is now.
  const shown = new Map<string, Page | null>();
  const latest = new Map<string, Page | null>();
  for (const { before, after } of changes) {
    const id = (after ?? before)?.id;
    if (id === undefined) continue;
    if (!shown.has(id)) shown.set(id, before);
    latest.set(id, after);
  }
  // Pages whose rows stay where they are; the others' rows are taken out and put back.
  const kept = new Map<string, Page>();
  for (const [id, page] of latest) {
    const before = shown.get(id) ?? null;
    if (before !== null && page !== null && groups.keeps_place(before, page)) kept.set(id, page);
  }
  // Pages the rows may show: a page first added by these changes has no row yet.
  const listed = new Set<string>();
  const parents = new Set<string>();
  for (const { before, after } of changes) {
    const id = (after ?? before)?.id;
    if (id === undefined || kept.has(id)) continue;
    if (shown.get(id) !== null) listed.add(id);
    for (const page of [before, after]) if (page?.parentId) parents.add(page.parentId);
  }
  // A page added by the patch before is looked for where that patch put it.
  const placedBefore = placedIn.get(previous.lines);
  for (const id of listed) {
    const at = line_of(lines, id, placedBefore?.get(id));
    if (at >= 0) own().splice(at, subtree_end(lines, at) - at);
  }
  for (const id of parents) {
    const at = line_of(lines, id);
    const line = lines[at];
    if (line === undefined) continue;
    const hasChildren = (groups.get(id)?.length ?? 0) > 0;
    const open = hasChildren && expanded.has(id);
    if (hasChildren !== line.hasChildren || open !== line.open) {
      // Its shown children were all changed pages, taken out above; changed ones come back below.
      own().splice(at + 1, subtree_end(lines, at) - at - 1);
      lines[at] = { ...line, hasChildren, open };
    }
  }
  const waiting = new Set(
    [...latest].filter(([id, page]) => page !== null && !kept.has(id)).map(([id]) => id),
  );
  const placed = new Map<string, number>();
  for (const page of latest.values()) {
    // A changed page under another one came back with its parent's rows.
    if (page === null || !waiting.has(page.id)) continue;
    const place = place_of(lines, groups, page, waiting);
    waiting.delete(page.id);
    if (place === null) continue;
    if (place.at < 0) return null;
    const rows = push_page([], groups, expanded, page, place.depth);
    for (const row of rows) waiting.delete(row.page.id);
    // One row is spliced in; a subtree is copied around, never spread into a call's arguments.
    if (rows.length === 1 && copied) lines.splice(place.at, 0, rows[0] as TreeLine);
    else if (rows.length === 1) lines = with_row(lines, place.at, rows[0] as TreeLine);
    else lines = [...lines.slice(0, place.at), ...rows, ...lines.slice(place.at)];
    copied = true;
    for (const [id, at] of placed) if (at >= place.at) placed.set(id, at + rows.length);
    placed.set(page.id, place.at);
  }
  // Found from its place in its level, not by reading every row before it.
  for (const page of kept.values()) {
    const level = shown_level(lines, groups, page);
    if (level === null) continue;
    const at = line_of(lines, page.id, level.start + level.index);
    if (at < 0) return null;
    const line = lines[at] as TreeLine;
    if (shows_same(line.page, page)) continue;
    own()[at] = { ...line, page };
    placed.set(page.id, at);
  }
  if (copied) placedIn.set(lines, placed);
  return lines;
}

/** Beyond this many nodes opened or closed at once the tree is walked again instead of patched. */
const PATCHED_CHANGES = 32;

/**
 * The rows for `groups` and `expanded`, patched from `previous`: a few pages changed cost their
 * own rows, and opening or closing a node its own subtree, not a walk over every top-level page.
 */
export function next_lines(
  previous: TreeLines,
  groups: PageGroups,
  expanded: ReadonlySet<string>,
): TreeLine[] {
  let lines = previous.lines;
  let placed: ReadonlyMap<string, number> | undefined;
  if (previous.groups !== groups) {
    const changes = groups.changes_since(previous.groups);
    const patched = changes === null ? null : lines_with_changes(previous, groups, changes);
    if (patched === null) return visible_lines(groups, expanded);
    lines = patched;
    placed = placedIn.get(patched);
  }
  const changed = [...expanded].filter((id) => !previous.expanded.has(id));
  for (const id of previous.expanded) if (!expanded.has(id)) changed.push(id);
  if (changed.length > PATCHED_CHANGES) return visible_lines(groups, expanded);
  for (const id of changed) {
    const index = line_of(lines, id);
    const line = lines[index];
    // A node under a closed one is not shown; its state counts once its parent opens.
    if (line === undefined) continue;
    const open = line.hasChildren && expanded.has(id);
    if (open === line.open) continue;
    const end = subtree_end(lines, index);
    const below = open ? push_lines([], groups, expanded, id, line.depth + 1) : [];
    lines = [...lines.slice(0, index), { ...line, open }, ...below, ...lines.slice(end)];
  }
  // A node opened or closed since may have moved those rows: the look-up goes on from there.
  if (placed !== undefined) placedIn.set(lines, placed);
  return lines;
}
