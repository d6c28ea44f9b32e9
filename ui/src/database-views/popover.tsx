// Option lists and menus of the database views. They are drawn on the document body, so no
// scrolling box or row window clips them, and take the theme of the place they open from.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useLatest } from "../components/use-latest";
import { usePressOutside } from "../components/use-press-outside";

const GAP_PX = 6;
const MARGIN_PX = 12;
const THEME_VARIABLES = [
  "--bg-primary",
  "--bg-secondary",
  "--bg-elevated",
  "--bg-hover",
  "--bg-active",
  "--text-primary",
  "--text-secondary",
  "--text-tertiary",
  "--border-color",
  "--border-strong",
  "--accent-color",
  "--accent-bg",
  "--danger-color",
  "--shadow-lg",
];

export interface Placement {
  top: number;
  left: number;
}

/**
 * Below the anchor, or above it when it does not fit below and there is room; aligned to the
 * anchor's start, or its end when the start would run out of the window; 12 px inside it.
 */
export function place_popover(
  anchor: { top: number; bottom: number; left: number; right: number },
  size: { width: number; height: number },
  view: { width: number; height: number },
): Placement {
  let top = anchor.bottom + GAP_PX;
  const above = anchor.top - GAP_PX - size.height;
  if (top + size.height > view.height - MARGIN_PX && above >= MARGIN_PX) top = above;
  let left = anchor.left;
  if (left + size.width > view.width - MARGIN_PX) left = anchor.right - size.width;
  const maxLeft = view.width - MARGIN_PX - size.width;
  const maxTop = view.height - MARGIN_PX - size.height;
  return {
    top: Math.max(MARGIN_PX, Math.min(top, maxTop)),
    left: Math.max(MARGIN_PX, Math.min(left, maxLeft)),
  };
}

function brightness(color: string): { dark: boolean; opaque: boolean } {
  const parts = /rgba?\(([^)]+)\)/
    .exec(color)?.[1]
    ?.split(",")
    .map((part) => Number(part));
  if (parts === undefined || parts.length < 3) return { dark: false, opaque: false };
  const [r, g, b, a = 1] = parts as [number, number, number, number?];
  return { dark: (299 * r + 587 * g + 114 * b) / 1000 < 110, opaque: a >= 0.8 };
}

/** Whether the place a popover opens from is dark. */
function is_dark(anchor: Element): boolean {
  if (anchor.closest('[data-theme="dark"], .theme-dark, .dark') !== null) return true;
  const root = document.documentElement;
  if (root.dataset.theme === "dark") return true;
  for (let node: Element | null = anchor; node !== null; node = node.parentElement) {
    const { dark, opaque } = brightness(getComputedStyle(node).backgroundColor);
    if (opaque) return dark;
  }
  return false;
}

function theme_style(anchor: Element): Record<string, string> {
  const computed = getComputedStyle(anchor);
  const style: Record<string, string> = {};
  for (const name of THEME_VARIABLES) {
    const value = computed.getPropertyValue(name).trim();
    if (value !== "") style[name] = value;
  }
  return style;
}

interface PopoverProps {
  anchor: HTMLElement;
  onClose: () => void;
  className?: string;
  label?: string;
  children: ReactNode;
}

export function Popover({ anchor, onClose, className, label, children }: PopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<Placement | null>(null);
  const [theme] = useState(() => ({ dark: is_dark(anchor), style: theme_style(anchor) }));
  // A press on the anchor or inside another popover (a nested menu) is no press outside.
  usePressOutside(ref, true, onClose, "[data-db-open], .nb-db-popover");
  const closeRef = useLatest(onClose);
  useEffect(() => {
    anchor.setAttribute("data-db-open", "");
    // Caught first and marked handled, so the drawer around a popover stays open on Escape.
    const on_key = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      event.preventDefault();
      closeRef.current();
    };
    window.addEventListener("keydown", on_key, true);
    return () => {
      anchor.removeAttribute("data-db-open");
      window.removeEventListener("keydown", on_key, true);
    };
  }, [anchor, closeRef]);

  useLayoutEffect(() => {
    const position = () => {
      const box = ref.current;
      if (box === null) return;
      setPlace(
        place_popover(
          anchor.getBoundingClientRect(),
          { width: box.offsetWidth, height: box.offsetHeight },
          { width: window.innerWidth, height: window.innerHeight },
        ),
      );
    };
    position();
    window.addEventListener("scroll", position, true);
    window.addEventListener("resize", position);
    return () => {
      window.removeEventListener("scroll", position, true);
      window.removeEventListener("resize", position);
    };
  }, [anchor]);

  return createPortal(
    <div
      ref={ref}
      role="dialog"
      aria-label={label}
      className={`nb-db-popover ${theme.dark ? "is-dark" : ""} ${className ?? ""}`}
      style={{
        ...theme.style,
        top: place?.top ?? -9999,
        left: place?.left ?? -9999,
      }}
    >
      {children}
    </div>,
    document.body,
  );
}

/** An anchor element and whether its popover is open. */
export function useAnchor() {
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  return {
    anchor,
    open: (element: HTMLElement) => setAnchor(element),
    toggle: (element: HTMLElement) => setAnchor((current) => (current === null ? element : null)),
    close: () => setAnchor(null),
  };
}
