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
  /**
   * Enter chooses only an entry the user moved to (keys or pointer); before that it closes the
   * menu and goes on to the text, as for a menu the user did not open by typing.
   */
  enterNeedsMove?: boolean;
}

export function useMenuKeys(keys: MenuKeys) {
  const { open, count, resetKey, onChoose, onClose } = keys;
  const [active, setShownActive] = useState(0);
  const [moved, setMoved] = useState(false);
  const menu = useRef<HTMLDivElement>(null);
  const enterNeedsMove = keys.enterNeedsMove === true;
  const latest = useLatest({ count, active, moved, enterNeedsMove, onChoose, onClose });

  const position = `${open}:${resetKey}`;
  const [shownFor, setShownFor] = useState(position);
  if (shownFor !== position) {
    setShownFor(position);
    setShownActive(0);
    setMoved(false);
  }
  const setActive = (index: number) => {
    setShownActive(index);
    setMoved(true);
  };

  useEffect(() => {
    menu.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  useEffect(() => {
    if (!open) return;
    const move = (index: number) => {
      setShownActive(index);
      setMoved(true);
    };
    const on_key = (event: KeyboardEvent) => {
      if (event.isComposing || event.keyCode === 229) return;
      const { count: total, active: index } = latest.current;
      const enter = event.key === "Enter" && !event.shiftKey;
      let handled = true;
      if (event.key === "Escape") latest.current.onClose();
      else if (total === 0) handled = false;
      else if (event.key === "ArrowDown") move((index + 1) % total);
      else if (event.key === "ArrowUp") move((index - 1 + total) % total);
      else if (enter && latest.current.enterNeedsMove && !latest.current.moved) {
        latest.current.onClose();
        handled = false;
      } else if (enter || (event.key === "Tab" && !event.shiftKey))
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
