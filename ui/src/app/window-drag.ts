// The page's title areas move the desktop window: it has no frame of the window manager's.
import type { MouseEvent } from "react";
import { shell_window } from "../lib/bridge";

const CONTROLS = "button, a, input, textarea, select, [role='button'], [contenteditable='true']";

/** Moves the window with the pointer from a press on the area itself, not on one of its
 *  controls (or on what `also_kept` names). */
export function drag_window(event: MouseEvent, also_kept?: string): void {
  if (event.button !== 0) return;
  const kept = also_kept === undefined ? CONTROLS : `${CONTROLS}, ${also_kept}`;
  if (event.target instanceof Element && event.target.closest(kept) !== null) return;
  const window = shell_window();
  if (window === null) return;
  event.preventDefault();
  window.startDragging().catch(() => {});
}
