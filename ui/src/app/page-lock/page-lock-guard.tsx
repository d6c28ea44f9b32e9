// The read-only guard around a locked page's header and body: reading, selecting, copying and
// finding work; every way of changing the page is stopped before it reaches the editor.
import { useEffect, useRef, type ReactNode } from "react";
import { Lock } from "lucide-react";
import "./page-lock.css";

const NAVIGATION_KEYS = new Set([
  ..."ArrowUp ArrowDown ArrowLeft ArrowRight Home End PageUp PageDown Escape".split(" "),
  ..."Shift Control Alt Meta CapsLock".split(" "),
  ...Array.from({ length: 12 }, (_, index) => `F${index + 1}`),
]);

// Chords that read, find, navigate or reach the application rather than edit.
const PASSING_CHORDS = new Set([
  "c",
  "a",
  "f",
  "h",
  "tab",
  "k",
  "p",
  "n",
  "o",
  "s",
  "w",
  ",",
  "/",
  "\\",
]);

// Controls that change the page with a click, exempt or not.
const EDITING_CONTROLS = [
  ".nb-editor-checkbox",
  ".nb-editor-gutter",
  ".nb-editor-gutter-btn",
  ".nb-todo-due",
  ".nb-editor-media-upload-btn",
  ".nb-db-primary-btn",
  ".nb-db-cal-add",
  ".nb-header-hover-tools button",
  ".nb-cover-btn",
  ".nb-page-icon-btn",
  ".nb-editor-code-lang",
  "select",
].join(", ");

function element_of(target: EventTarget | null): Element | null {
  if (target instanceof Element) return target;
  return target instanceof Node ? target.parentElement : null;
}

function is_exempt(element: Element | null): boolean {
  return element?.closest("[data-lock-exempt]") != null;
}

function is_editable(element: Element | null): boolean {
  if (element === null) return false;
  if (element instanceof HTMLElement && element.isContentEditable) return true;
  return element.matches("textarea, input, select");
}

/** Whether the guard stops this event. */
export function blocks_event(event: Event): boolean {
  const element = element_of(event.target);
  switch (event.type) {
    case "beforeinput":
    case "paste":
    case "cut":
      return !is_exempt(element);
    case "drop":
      return true;
    case "dragstart":
      return element?.closest('[draggable="true"]') != null;
    case "click":
      return element?.closest(EDITING_CONTROLS) != null;
    case "change":
      return is_editable(element) && !is_exempt(element);
    case "keydown": {
      const key = event as KeyboardEvent;
      if (NAVIGATION_KEYS.has(key.key)) return false;
      if (key.ctrlKey || key.metaKey)
        return key.altKey || !PASSING_CHORDS.has(key.key.toLowerCase());
      return is_editable(element) && !is_exempt(element);
    }
    default:
      return false;
  }
}

const GUARDED_EVENTS = [
  "beforeinput",
  "paste",
  "cut",
  "drop",
  "dragstart",
  "click",
  "keydown",
  "change",
];

interface PageLockGuardProps {
  locked: boolean;
  onUnlock: () => void;
  children: ReactNode;
}

export function PageLockGuard({ locked, onUnlock, children }: PageLockGuardProps) {
  const wrapper = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = wrapper.current;
    if (!locked || element === null) return;
    const guard = (event: Event) => {
      if (!blocks_event(event)) return;
      event.preventDefault();
      event.stopPropagation();
    };
    for (const type of GUARDED_EVENTS) element.addEventListener(type, guard, true);
    return () => {
      for (const type of GUARDED_EVENTS) element.removeEventListener(type, guard, true);
    };
  }, [locked]);

  // One wrapper either way, so locking never mounts the page anew (a pending title would be
  // written twice); unlocked, it takes no part in the layout.
  return (
    <div className={locked ? "nb-page-locked" : "nb-page-lock-free"} ref={wrapper}>
      {locked && (
        <div className="nb-lock-banner" role="status">
          <Lock size={14} aria-hidden="true" />
          <span>页面已锁定，可以阅读和复制，不会被误改。</span>
          <button type="button" className="nb-lock-banner-btn" onClick={onUnlock}>
            解锁
          </button>
        </div>
      )}
      {children}
    </div>
  );
}
