// Key presses that arrive before the window can answer them: while the interface's code is still
// loading, the start-up password is not yet decided or the keymap not yet read, a shortcut waits
// here instead of being lost, and the window answers it once it opens. What is typed after a held
// shortcut (the words for the search it opens) waits in a hidden field (typed-text.ts) for the
// field the shortcut opens.
import type { KeyInput } from "./combination";
import { TypedText, takes_text } from "./typed-text";

// A held key that repeats, or a hand resting on the keyboard, must not queue without end.
const HELD_LIMIT = 16;

const held: KeyInput[] = [];
let holding = false;
let catcher: TypedText | null = null;

function hold(event: KeyboardEvent): void {
  if (event.defaultPrevented || event.repeat || held.length >= HELD_LIMIT) return;
  const { key, code, ctrlKey, metaKey, altKey, shiftKey } = event;
  held.push({ key, code, ctrlKey, metaKey, altKey, shiftKey });
  // A shortcut's words go to a hidden field meanwhile, unless a field already takes them.
  if ((ctrlKey || metaKey || altKey) && catcher === null && document.body !== null) {
    if (!takes_text(document.activeElement)) catcher = new TypedText(document);
  }
}

/** Starts holding key presses (from the page's first script on); holding twice is holding once. */
export function hold_keys(target: Window = window): void {
  if (holding) return;
  holding = true;
  target.addEventListener("keydown", hold);
}

/**
 * Stops holding and hands over what was pressed meanwhile, oldest first, with the text typed
 * after them (null when none was caught): the caller passes it on to the field an answered
 * shortcut opens, or drops it.
 */
export function release_keys(target: Window = window): {
  keys: KeyInput[];
  typed: TypedText | null;
} {
  if (holding) target.removeEventListener("keydown", hold);
  holding = false;
  const typed = catcher;
  catcher = null;
  return { keys: held.splice(0), typed };
}
