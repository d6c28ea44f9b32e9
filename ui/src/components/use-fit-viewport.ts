import { useLayoutEffect, type RefObject } from "react";

const MARGIN_PX = 12;

/**
 * Keeps a popup that opens downwards inside the window: its height is capped at the room left
 * below its top edge, and it scrolls inside (its CSS gives `overflow-y: auto`).
 */
export function useFitViewport(ref: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const element = ref.current;
    if (element === null) return;
    const fit = () => {
      const top = element.getBoundingClientRect().top;
      element.style.maxHeight = `${Math.max(120, window.innerHeight - top - MARGIN_PX)}px`;
    };
    fit();
    window.addEventListener("resize", fit);
    return () => window.removeEventListener("resize", fit);
  }, [ref]);
}
