// Pieces shared by the page tree and the folder trees: the inline name field and a row's hover
// buttons.
import { useEffect, useRef, useState, type RefObject } from "react";
import type { MenuPoint } from "./popup-menu";

interface NameFieldProps {
  label: string;
  initial: string;
  /** Where the selection ends; the whole text when absent. */
  selectEnd?: number;
  onDone: (value: string | null) => void;
}

/** Enter (not while composing) or leaving the field commits; Escape cancels. Reports once. */
export function NameField({ label, initial, selectEnd, onDone }: NameFieldProps) {
  const [value, setValue] = useState(initial);
  const finished = useRef(false);
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const input = inputRef.current;
    if (input === null) return;
    input.focus();
    if (selectEnd === undefined) input.select();
    else input.setSelectionRange(0, selectEnd);
  }, [selectEnd]);
  useKeptInView(inputRef);
  const finish = (result: string | null) => {
    if (finished.current) return;
    finished.current = true;
    onDone(result);
  };
  return (
    <input
      ref={inputRef}
      className="nb-tree-rename"
      aria-label={label}
      value={value}
      onChange={(event) => setValue(event.target.value)}
      onClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === "Enter" && !event.nativeEvent.isComposing) finish(value);
        else if (event.key === "Escape") finish(null);
      }}
      onBlur={() => finish(value)}
    />
  );
}

/**
 * Scrolls the field back into view whenever part of it leaves the view, until the user scrolls or
 * points: rows read after it showed (a folder's entries, the sections above the tree) push it
 * down, and the window's engine keeps no scroll anchor.
 */
function useKeptInView(ref: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const field = ref.current;
    if (field === null || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (records) => {
        const record = records.at(-1);
        if (record === undefined || record.intersectionRatio >= 1) return;
        const before = field.getBoundingClientRect().top;
        field.scrollIntoView({ block: "nearest" });
        // Rows inserted before the next frame can push it out again, and the observer only
        // reports a crossing: observed anew, the field is measured again in the next frame.
        // A scroll that moved nothing (a hidden sidebar) waits for a real crossing instead.
        if (field.getBoundingClientRect().top !== before) {
          observer.unobserve(field);
          observer.observe(field);
        }
      },
      { threshold: 1 },
    );
    observer.observe(field);
    const events = ["wheel", "touchstart", "pointerdown"] as const;
    const stop = () => {
      observer.disconnect();
      for (const name of events) window.removeEventListener(name, stop, true);
    };
    for (const name of events) window.addEventListener(name, stop, true);
    return stop;
  }, [ref]);
}

interface RowActionsProps {
  /** Opens the row's menu just below the button. */
  onMenu: (point: MenuPoint) => void;
  addTitle: string;
  addLabel: string;
  onAdd: () => void;
}

/** "更多操作" and an add button, shown while the row is hovered or its menu is open. */
export function RowActions({ onMenu, addTitle, addLabel, onAdd }: RowActionsProps) {
  return (
    <span className="nb-tree-actions">
      <button
        type="button"
        className="nb-tree-action"
        title="更多操作"
        aria-label="更多操作"
        onClick={(event) => {
          event.stopPropagation();
          const box = event.currentTarget.getBoundingClientRect();
          onMenu({ x: box.left, y: box.bottom + 2 });
        }}
      >
        ⋯
      </button>
      <button
        type="button"
        className="nb-tree-action"
        title={addTitle}
        aria-label={addLabel}
        onClick={(event) => {
          event.stopPropagation();
          onAdd();
        }}
      >
        +
      </button>
    </span>
  );
}
