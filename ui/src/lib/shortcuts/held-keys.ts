// Key presses that arrive before the window can answer them: while the interface's code is still
// loading, the start-up password is not yet decided or the keymap not yet read, a shortcut waits
// here instead of being lost, and the window answers it once it opens.
import type { KeyInput } from "./combination";

// A held key that repeats, or a hand resting on the keyboard, must not queue without end.
const HELD_LIMIT = 16;

const held: KeyInput[] = [];
let holding = false;

function hold(event: KeyboardEvent): void {
  if (event.defaultPrevented || event.repeat || held.length >= HELD_LIMIT) return;
  const { key, code, ctrlKey, metaKey, altKey, shiftKey } = event;
  held.push({ key, code, ctrlKey, metaKey, altKey, shiftKey });
}

/** Starts holding key presses (from the page's first script on); holding twice is holding once. */
export function hold_keys(target: Window = window): void {
  if (holding) return;
  holding = true;
  target.addEventListener("keydown", hold);
}

/** Stops holding and hands over what was pressed meanwhile, oldest first. */
export function release_keys(target: Window = window): KeyInput[] {
  if (holding) target.removeEventListener("keydown", hold);
  holding = false;
  return held.splice(0);
}
