// Long lists of records keep only the items near the visible part of their scrolling box in the
// document; fixed heights give the spacers above and below.
import { useEffect, useState, type RefObject } from "react";

export interface ItemRange {
  start: number;
  end: number;
}

/** Items of `itemPx` that meet the band, widened by `overscan` items on each side. */
export function item_window(
  bandTop: number,
  bandHeight: number,
  itemPx: number,
  count: number,
  overscan: number,
): ItemRange {
  const first = Math.floor(Math.max(0, bandTop) / itemPx);
  const last = Math.ceil((Math.max(0, bandTop) + bandHeight) / itemPx);
  return {
    start: Math.max(0, Math.min(count, first - overscan)),
    end: Math.max(0, Math.min(count, last + overscan)),
  };
}

/**
 * The range of `count` items of `itemPx` that `box` shows, the list starting `offset` px into
 * the box's content. Recomputed on scroll and resize only when it changes.
 */
export function useItemWindow(
  box: RefObject<HTMLElement | null>,
  count: number,
  itemPx: number,
  offset = 0,
  overscan = 12,
): ItemRange {
  // The first render builds one screen; the overscan follows once the box has been measured.
  const [range, setRange] = useState<ItemRange>(() => item_window(0, 800, itemPx, count, 0));
  useEffect(() => {
    const element = box.current;
    if (element === null) return;
    // The height comes from the resize observer, whose first report arrives once the box is laid
    // out: nothing here reads the layout of rows that were just mounted, so their first frame
    // is not laid out twice, and a scroll event reads only scrollTop.
    let height = 0;
    const measure = () => {
      const next = item_window(element.scrollTop - offset, height || 800, itemPx, count, overscan);
      setRange((current) =>
        current.start === next.start && current.end === next.end ? current : next,
      );
    };
    element.addEventListener("scroll", measure, { passive: true });
    const observer = new ResizeObserver(() => {
      height = element.clientHeight;
      measure();
    });
    observer.observe(element);
    return () => {
      element.removeEventListener("scroll", measure);
      observer.disconnect();
    };
  }, [box, count, itemPx, offset, overscan]);
  return range;
}
