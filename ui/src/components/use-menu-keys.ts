// Keyboard and pointer behaviour of a floating menu opened from the caret (slash menu, page-link
// picker): the keys are caught before the editor sees them, and the caret stays in the text.
import { useEffect, useRef, useState } from "react";
import { useLatest } from "./use-latest";

interface MenuKeys {
  open: boolean;
  /** Number of entries. */
  count: number;
  /** The active entry goes back to the first one whenever this changes. */
  resetKey: string;
  onChoose: (index: number) => void;
  onClose: () => void;
}

export function useMenuKeys({ open, count, resetKey, onChoose, onClose }: MenuKeys) {
  const [active, setActive] = useState(0);
  const menu = useRef<HTMLDivElement>(null);
  const latest = useLatest({ count, active, onChoose, onClose });

  const position = `${open}:${resetKey}`;
  const [shownFor, setShownFor] = useState(position);
  if (shownFor !== position) {
    setShownFor(position);
    setActive(0);
  }

  useEffect(() => {
    menu.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  useEffect(() => {
    if (!open) return;
    const on_key = (event: KeyboardEvent) => {
      if (event.isComposing || event.keyCode === 229) return;
      const { count: total, active: index } = latest.current;
      let handled = true;
      if (event.key === "Escape") latest.current.onClose();
      else if (total === 0) handled = false;
      else if (event.key === "ArrowDown") setActive((index + 1) % total);
      else if (event.key === "ArrowUp") setActive((index - 1 + total) % total);
      else if ((event.key === "Enter" || event.key === "Tab") && !event.shiftKey)
        latest.current.onChoose(index < total ? index : 0);
      else handled = false;
      if (!handled) return;
      event.preventDefault();
      event.stopPropagation();
    };
    const on_mouse_down = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) latest.current.onClose();
    };
    window.addEventListener("keydown", on_key, true);
    document.addEventListener("mousedown", on_mouse_down, true);
    return () => {
      window.removeEventListener("keydown", on_key, true);
      document.removeEventListener("mousedown", on_mouse_down, true);
    };
  }, [open, latest]);

  return { active, setActive, menu };
}
