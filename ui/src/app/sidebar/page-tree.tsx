// The workspace page tree as a windowed list: the visible tree is flattened into lines and only
// the lines near the scrolled view are rendered, so its cost does not grow with the workspace.
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type RefObject,
} from "react";
import { useLatest } from "../../components/use-latest";
import { is_pending_page } from "../../lib/page-list";
import type { DropPlace, PageGroups } from "../../lib/page-tree";
import { TREE_ROW_HEIGHT, TreeRow, type OpenMode, type TreeRowActions } from "./page-tree-row";
import { next_lines, row_of, visible_lines, type TreeLine, type TreeLines } from "./tree-lines";

export { open_mode, type OpenMode } from "./page-tree-row";
export { next_lines, visible_lines, type TreeLine } from "./tree-lines";

/** Lines rendered beyond each edge of the view, so a short scroll shows rows at once. */
const OVERSCAN = 24;
/** The rendered range moves in steps of this many lines, so most scroll events render nothing. */
const RANGE_STEP = 8;

/** The tree's rows, kept from render to render so a change of pages or of the expanded set is patched in. */
function useTreeLines(groups: PageGroups, expanded: ReadonlySet<string>): TreeLine[] {
  const [shown, setShown] = useState<TreeLines>(() => ({
    groups,
    expanded,
    lines: visible_lines(groups, expanded),
  }));
  if (shown.groups === groups && shown.expanded === expanded) return shown.lines;
  const lines = next_lines(shown, groups, expanded);
  setShown({ groups, expanded, lines });
  return lines;
}

interface Range {
  first: number;
  end: number;
}

/**
 * The line indices near the view of `scroller`, with the list's top `listTop` pixels below its
 * top; not bounded by the line count, so lines added or removed need no new measure.
 */
function range_in_view(listTop: number, viewHeight: number): Range {
  const first = Math.floor(Math.max(0, -listTop / TREE_ROW_HEIGHT - OVERSCAN) / RANGE_STEP);
  const end = Math.ceil(((viewHeight - listTop) / TREE_ROW_HEIGHT + OVERSCAN) / RANGE_STEP);
  return { first: first * RANGE_STEP, end: Math.max(0, end * RANGE_STEP) };
}

export interface PageTreeProps {
  groups: PageGroups;
  activePageId: string | null;
  pinned: readonly string[];
  expanded: ReadonlySet<string>;
  renamingId: string | null;
  menuPageId: string | null;
  /** The element that scrolls the tree (the sidebar's body). */
  scrollRef: RefObject<HTMLElement | null>;
  /** Whether the tree is shown: the open page and a renamed one are scrolled into view. */
  shown: boolean;
  onToggleExpanded: (id: string, open?: boolean) => void;
  onOpen: (id: string, mode: OpenMode) => void;
  onMenu: (id: string, point: { x: number; y: number }) => void;
  onNewChild: (id: string) => void;
  onRenameDone: (id: string, title: string | null) => void;
  onMove: (movedId: string, targetId: string, place: DropPlace) => void;
}

export const PageTree = memo(function PageTree(props: PageTreeProps) {
  const { scrollRef } = props;
  const [dragged, setDragged] = useState<string | null>(null);
  const [drop, setDrop] = useState<{ id: string; place: DropPlace } | null>(null);
  const lines = useTreeLines(props.groups, props.expanded);
  const listRef = useRef<HTMLUListElement>(null);
  const [range, setRange] = useState<Range>(() => range_in_view(0, 0));
  const latest = useLatest(props);
  const linesRef = useLatest(lines);

  const measure = useCallback(() => {
    const scroller = scrollRef.current;
    const list = listRef.current;
    if (scroller === null || list === null) return;
    const listTop = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
    const next = range_in_view(listTop, scroller.clientHeight);
    setRange((current) =>
      current.first === next.first && current.end === next.end ? current : next,
    );
  }, [scrollRef]);

  // Measured before the first paint, then on every scroll or resize, and in the frame after each
  // render (the sections above the tree may have moved it): measuring in the commit would force
  // a layout of the page opened in the same commit, in the same task as its render.
  useLayoutEffect(measure, [measure]);
  useEffect(() => {
    const frame = requestAnimationFrame(measure);
    return () => cancelAnimationFrame(frame);
  });
  useEffect(() => {
    const scroller = scrollRef.current;
    if (scroller === null) return;
    scroller.addEventListener("scroll", measure, { passive: true });
    window.addEventListener("resize", measure);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", measure);
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, [scrollRef, measure]);

  // The open page, and a page being renamed, are scrolled into view when they change.
  const scroll_to = useCallback(
    (id: string | null) => {
      const scroller = scrollRef.current;
      const list = listRef.current;
      const index = id === null ? -1 : row_of(linesRef.current, id);
      if (scroller === null || list === null || index < 0) return;
      const listTop =
        list.getBoundingClientRect().top -
        scroller.getBoundingClientRect().top +
        scroller.scrollTop;
      const top = listTop + index * TREE_ROW_HEIGHT;
      if (top < scroller.scrollTop) scroller.scrollTop = top;
      else if (top + TREE_ROW_HEIGHT > scroller.scrollTop + scroller.clientHeight)
        scroller.scrollTop = top + TREE_ROW_HEIGHT - scroller.clientHeight;
      measure();
    },
    [scrollRef, linesRef, measure],
  );
  // In the next frame, like the measure after a render; the returned function cancels it.
  const scroll_in_frame = useCallback(
    (shown: boolean, id: string | null) => {
      if (!shown || id === null) return undefined;
      const frame = requestAnimationFrame(() => scroll_to(id));
      return () => cancelAnimationFrame(frame);
    },
    [scroll_to],
  );
  useEffect(
    () => scroll_in_frame(props.shown, props.activePageId),
    [props.activePageId, props.shown, scroll_in_frame],
  );
  useEffect(
    () => scroll_in_frame(props.shown, props.renamingId),
    [props.renamingId, props.shown, scroll_in_frame],
  );

  // The row of a page still being made does nothing until the back end has made it.
  const actions = useMemo<TreeRowActions>(
    () => ({
      toggle: (id, open) => latest.current.onToggleExpanded(id, open),
      open: (id, mode) => {
        if (!is_pending_page(id)) latest.current.onOpen(id, mode);
      },
      menu: (id, point) => {
        if (!is_pending_page(id)) latest.current.onMenu(id, point);
      },
      newChild: (id) => {
        if (!is_pending_page(id)) latest.current.onNewChild(id);
      },
      renameDone: (id, title) => latest.current.onRenameDone(id, title),
      dragStart: (id) => setDragged(is_pending_page(id) ? null : id),
      dragEnd: () => {
        setDragged(null);
        setDrop(null);
      },
      dragOver: (id, place) => setDrop({ id, place }),
      dragLeave: (id) => setDrop((current) => (current?.id === id ? null : current)),
      drop: (moved, target, place) => {
        setDrop(null);
        setDragged(null);
        if (moved === "" || moved === target) return;
        if (is_pending_page(moved) || is_pending_page(target)) return;
        if (place === "inside") latest.current.onToggleExpanded(target, true);
        latest.current.onMove(moved, target, place);
      },
    }),
    [latest],
  );

  // The rows in the range, and outside it the rows being renamed or dragged, which must stay.
  const shown = new Set<number>();
  for (let index = range.first; index < Math.min(range.end, lines.length); index += 1)
    shown.add(index);
  for (const id of [props.renamingId, dragged]) {
    if (id === null) continue;
    const index = lines.findIndex((line) => line.page.id === id);
    if (index >= 0) shown.add(index);
  }
  const indices = [...shown].sort((a, b) => a - b);

  return (
    <ul
      ref={listRef}
      className="nb-tree nb-page-tree"
      role="tree"
      aria-label="工作区页面"
      style={{ height: lines.length * TREE_ROW_HEIGHT }}
    >
      {indices.map((index) => {
        const { page, depth, hasChildren, open } = lines[index] as TreeLine;
        return (
          <TreeRow
            key={page.id}
            id={page.id}
            title={page.title}
            icon={page.icon}
            pageType={page.pageType}
            depth={depth}
            index={index}
            hasChildren={hasChildren}
            open={open}
            active={page.id === props.activePageId}
            menuOpen={page.id === props.menuPageId}
            renaming={page.id === props.renamingId}
            pinned={props.pinned.includes(page.id)}
            dragging={page.id === dragged}
            dropPlace={drop?.id === page.id ? drop.place : null}
            actions={actions}
          />
        );
      })}
    </ul>
  );
});
