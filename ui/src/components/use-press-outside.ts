import { useEffect, type RefObject } from "react";
import { useLatest } from "./use-latest";

/** While `active`, a mouse-down anywhere outside `ref`'s element calls `onPress`. */
export function usePressOutside(
  ref: RefObject<HTMLElement | null>,
  active: boolean,
  onPress: () => void,
): void {
  const pressRef = useLatest(onPress);
  useEffect(() => {
    if (!active) return;
    const on_press = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) pressRef.current();
    };
    window.addEventListener("mousedown", on_press, true);
    return () => window.removeEventListener("mousedown", on_press, true);
  }, [ref, active, pressRef]);
}
