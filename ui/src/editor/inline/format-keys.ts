// The formatting chords of rich-text blocks and table cells.
import type { KeyboardEvent as ReactKeyboardEvent } from "react";
import { binding_matches, type KeyInput } from "../../lib/shortcuts/combination";
import { default_keymap } from "../../lib/shortcuts/keymap";
import type { Keymap } from "../../lib/shortcuts/types";
import { toggle_inline_wrap, type WrapTag } from "./wrap";

const BROWSER_COMMANDS: Readonly<Record<string, string>> = {
  "format.bold": "bold",
  "format.italic": "italic",
  "format.underline": "underline",
  "format.strike": "strikeThrough",
};

const WRAPS: Readonly<Record<string, readonly [WrapTag, string]>> = {
  "format.code": ["code", "nb-inline-code"],
  "format.highlight": ["mark", "nb-inline-highlight"],
};

const DEFAULT_KEYMAP = default_keymap();

const FORMAT_IDS = [...Object.keys(BROWSER_COMMANDS), ...Object.keys(WRAPS)];

/** The formatting action bound to the key in `keymap` (the default bindings when absent). */
export function format_action(input: KeyInput, keymap: Keymap = DEFAULT_KEYMAP): string | null {
  return FORMAT_IDS.find((id) => binding_matches(input, keymap[id])) ?? null;
}

/** Runs one formatting action on `editable`; the change reaches the block as an input event. */
export function run_format_action(editable: HTMLElement, id: string): void {
  const command = BROWSER_COMMANDS[id];
  if (command !== undefined) {
    // The browser announces its own edits; a collapsed caret only switches the typing style.
    editable.ownerDocument.execCommand(command);
    return;
  }
  const wrap = WRAPS[id];
  if (wrap !== undefined) toggle_inline_wrap(editable, wrap[0], wrap[1]);
}

/** A key event from React or the DOM. */
export type EditorKeyEvent = KeyboardEvent | ReactKeyboardEvent;

export function is_composing(event: EditorKeyEvent): boolean {
  const native = "nativeEvent" in event ? event.nativeEvent : event;
  return native.isComposing || native.keyCode === 229;
}

/** The key handler's first step: true when the key was a formatting chord and was handled. */
export function handle_format_keydown(
  event: EditorKeyEvent,
  editable: HTMLElement,
  keymap: Keymap | undefined,
): boolean {
  if (is_composing(event)) return false;
  const id = format_action(event, keymap);
  if (id === null) return false;
  event.preventDefault();
  run_format_action(editable, id);
  return true;
}
