// Where a floating menu opened at the caret goes: below it, or above when there is no room below
// and room above, always inside the window.
import type { MenuAnchor } from "../row-contract";

export interface MenuSize {
  width: number;
  height: number;
  /** The menu's top stays at least this far above the window's bottom edge. */
  bottomReserve: number;
}

export interface Viewport {
  width: number;
  height: number;
}

/** The menu's top-left corner. */
export function place_floating_menu(
  anchor: MenuAnchor,
  size: MenuSize,
  viewport: Viewport,
): { x: number; y: number } {
  const x = Math.max(12, Math.min(anchor.x, viewport.width - size.width - 16));
  const above = anchor.bottom + size.height > viewport.height - 12 && anchor.y > size.height + 16;
  const y = above
    ? Math.max(12, anchor.y - size.height - 6)
    : Math.min(anchor.bottom + 6, viewport.height - size.bottomReserve);
  return { x, y };
}
