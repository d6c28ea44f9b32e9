// A small floating menu at a point, closed by a press outside it or by Escape.
import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { useLatest } from "../../components/use-latest";

export interface MenuPoint {
  x: number;
  y: number;
}

/** Keeps a menu of the given reserve inside the window. */
export function clamp_menu_point(point: MenuPoint, reserveRight: number, reserveBottom: number) {
  return {
    x: Math.max(8, Math.min(point.x, window.innerWidth - reserveRight)),
    y: Math.max(8, Math.min(point.y, window.innerHeight - reserveBottom)),
  };
}

interface PopupMenuProps {
  point: MenuPoint;
  label: string;
  onClose: () => void;
  children: ReactNode;
}

export function PopupMenu({ point, label, onClose, children }: PopupMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);
  const closeRef = useLatest(onClose);
  useEffect(() => {
    const on_press = (event: MouseEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) closeRef.current();
    };
    const on_key = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        closeRef.current();
      }
    };
    window.addEventListener("mousedown", on_press, true);
    window.addEventListener("keydown", on_key);
    return () => {
      window.removeEventListener("mousedown", on_press, true);
      window.removeEventListener("keydown", on_key);
    };
  }, [closeRef]);
  // A menu taller than its reserve still fits: it moves up until its last item shows.
  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (menu === null) return;
    const overflow = menu.getBoundingClientRect().bottom - (window.innerHeight - 8);
    if (overflow > 0) menu.style.top = `${Math.max(8, point.y - overflow)}px`;
  }, [point.y]);
  return (
    <div
      ref={menuRef}
      className="nb-menu"
      role="menu"
      aria-label={label}
      style={{ left: point.x, top: point.y }}
    >
      {children}
    </div>
  );
}

interface MenuItemProps {
  label: string;
  hint?: string;
  checked?: boolean;
  danger?: boolean;
  disabled?: boolean;
  onSelect: () => void;
}

export function MenuItem({ label, hint, checked, danger, disabled, onSelect }: MenuItemProps) {
  return (
    <button
      type="button"
      role={checked === undefined ? "menuitem" : "menuitemradio"}
      aria-checked={checked}
      className={`nb-menu-item ${danger ? "is-danger" : ""}`}
      disabled={disabled}
      onClick={onSelect}
    >
      <span className="nb-menu-check">{checked ? "✓" : ""}</span>
      <span className="nb-menu-label">{label}</span>
      {hint !== undefined && <span className="nb-menu-hint">{hint}</span>}
    </button>
  );
}

export function MenuDivider() {
  return <div className="nb-menu-divider" role="separator" />;
}
