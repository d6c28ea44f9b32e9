// Where a small floating panel goes next to its anchor: below it, or above when only that fits,
// never closer than 8 px to the window's edges.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const GAP = 4;
const MARGIN = 8;

export function floating_position(
  anchor: Box,
  size: { width: number; height: number },
  viewport: { width: number; height: number },
  align: "left" | "right",
): { left: number; top: number } {
  const below = anchor.bottom + GAP;
  const above = anchor.top - GAP - size.height;
  const fitsBelow = below + size.height <= viewport.height - MARGIN;
  const fitsAbove = above >= MARGIN;
  const top = !fitsBelow && fitsAbove ? above : below;
  const wanted = align === "right" ? anchor.right - size.width : anchor.left;
  const left = Math.max(MARGIN, Math.min(wanted, viewport.width - MARGIN - size.width));
  return { left, top: Math.max(MARGIN, Math.min(top, viewport.height - MARGIN - size.height)) };
}
