import { useEffect, type RefObject } from "react";
import { useLatest } from "./use-latest";

/**
 * While `active`, a mouse-down anywhere outside `ref`'s element calls `onPress`; presses inside an
 * element matching `keepSelector` (a toggle that opens the element) count as inside.
 */
export function usePressOutside(
  ref: RefObject<HTMLElement | null>,
  active: boolean,
  onPress: () => void,
  keepSelector?: string,
): void {
  const pressRef = useLatest(onPress);
  useEffect(() => {
    if (!active) return;
    const on_press = (event: MouseEvent) => {
      const target = event.target as Element;
      if (ref.current?.contains(target)) return;
      if (keepSelector !== undefined && target.closest?.(keepSelector)) return;
      pressRef.current();
    };
    window.addEventListener("mousedown", on_press, true);
    return () => window.removeEventListener("mousedown", on_press, true);
  }, [ref, active, pressRef, keepSelector]);
}

/** A popover's way out: a press outside it (see `usePressOutside`) or Escape calls `onClose`. */
export function useDismiss(
  ref: RefObject<HTMLElement | null>,
  active: boolean,
  onClose: () => void,
  keepSelector?: string,
): void {
  usePressOutside(ref, active, onClose, keepSelector);
  const closeRef = useLatest(onClose);
  useEffect(() => {
    if (!active) return;
    const on_key = (event: KeyboardEvent) => {
      if (event.key === "Escape") closeRef.current();
    };
    window.addEventListener("keydown", on_key);
    return () => window.removeEventListener("keydown", on_key);
  }, [active, closeRef]);
}
