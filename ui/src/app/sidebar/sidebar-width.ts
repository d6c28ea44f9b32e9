// The sidebar's width, kept in browser storage; values outside 200..480 are ignored.
export const SIDEBAR_WIDTH_KEY = "quirlo.sidebarWidth";
export const DEFAULT_SIDEBAR_WIDTH = 256;

export function clamp_sidebar_width(width: number): number {
  return Math.min(480, Math.max(200, Math.round(width)));
}

export function read_sidebar_width(): number {
  try {
    const stored = Number(window.localStorage.getItem(SIDEBAR_WIDTH_KEY));
    return Number.isFinite(stored) && stored >= 200 && stored <= 480
      ? stored
      : DEFAULT_SIDEBAR_WIDTH;
  } catch {
    return DEFAULT_SIDEBAR_WIDTH;
  }
}

export function store_sidebar_width(width: number): void {
  try {
    window.localStorage.setItem(SIDEBAR_WIDTH_KEY, String(width));
  } catch {
    // Storage may be full or disabled; the width simply is not remembered.
  }
}
