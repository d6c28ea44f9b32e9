// Pieces of the folder trees: the paging hint that loads more entries by itself when it scrolls
// near the visible area, and dragging entries onto folders.
import { useEffect, useRef, useState, type DragEvent, type PointerEvent } from "react";
import { useLatest } from "../../components/use-latest";
import type { FolderEntry } from "../../lib/commands/folders";
import { drop_target } from "./folder-model";

/** How near (px) the hint may come to the visible area before the next entries load. */
const AUTO_LOAD_MARGIN_PX = 160;

interface MoreHintProps {
  shown: number;
  total: number;
  indent: number;
  onMore: () => void;
  onAll: () => void;
}

export function MoreHint({ shown, total, indent, onMore, onAll }: MoreHintProps) {
  const hintRef = useRef<HTMLDivElement>(null);
  const onMoreRef = useLatest(onMore);
  // One automatic step per shown count: the observer is made anew when the count changes.
  useEffect(() => {
    const hint = hintRef.current;
    if (hint === null || typeof IntersectionObserver === "undefined") return;
    let done = false;
    const observer = new IntersectionObserver(
      (records) => {
        if (done || !records.some((record) => record.isIntersecting)) return;
        done = true;
        onMoreRef.current();
      },
      {
        root: hint.closest(".nb-sidebar-body"),
        rootMargin: `0px 0px ${AUTO_LOAD_MARGIN_PX}px 0px`,
      },
    );
    observer.observe(hint);
    return () => observer.disconnect();
  }, [shown, onMoreRef]);
  return (
    <div ref={hintRef} className="nb-folder-hint" style={{ paddingLeft: indent }}>
      <span>
        已显示 {shown} / 共 {total} 项
      </span>
      <button type="button" className="nb-link-btn" onClick={onMore}>
        加载更多
      </button>
      <button type="button" className="nb-link-btn" onClick={onAll}>
        显示全部
      </button>
    </div>
  );
}

const DRAG_TYPE = "text/x-quirlo-folder-entry";

/** Drag state of the trees; `onMove` gets the dragged path and the folder it was dropped into. */
export function useFolderDrag(onMove: (path: string, target: string) => void) {
  const [dragged, setDragged] = useState<string | null>(null);
  const [dropRow, setDropRow] = useState<string | null>(null);
  // The drag events read the dragged path from a ref: a drag over the target can come before React
  // has rendered the state set by its start, and a stale handler would refuse the drop.
  const draggedRef = useRef<string | null>(null);
  // The entry under the press: the browser starts the drag from whatever row lies under the press
  // point when the pointer first moves, which is another row when the list moved in between (a
  // reload that put a new file above it, a scroll), and the user means the row they pressed.
  const pressedRef = useRef<string | null>(null);
  const end = () => {
    draggedRef.current = null;
    pressedRef.current = null;
    setDragged(null);
    setDropRow(null);
  };
  const handlers = (entry: Pick<FolderEntry, "path" | "isDir">, draggable: boolean) => ({
    draggable,
    onPointerDown: (event: PointerEvent) => {
      if (event.button === 0) pressedRef.current = draggable ? entry.path : null;
    },
    onDragStart: (event: DragEvent) => {
      const path = pressedRef.current ?? entry.path;
      pressedRef.current = null;
      event.dataTransfer.setData(DRAG_TYPE, path);
      event.dataTransfer.effectAllowed = "move";
      draggedRef.current = path;
      setDragged(path);
    },
    onDragEnd: end,
    onDragOver: (event: DragEvent) => {
      const moving = draggedRef.current;
      if (moving === null || !event.dataTransfer.types.includes(DRAG_TYPE)) return;
      if (drop_target(moving, entry) === null) return;
      event.preventDefault();
      setDropRow(entry.path);
    },
    onDragLeave: () => setDropRow((current) => (current === entry.path ? null : current)),
    onDrop: (event: DragEvent) => {
      event.preventDefault();
      const moving = draggedRef.current;
      end();
      const target = moving === null ? null : drop_target(moving, entry);
      if (moving !== null && target !== null) onMove(moving, target);
    },
  });
  return { dragged, dropRow, handlers };
}
