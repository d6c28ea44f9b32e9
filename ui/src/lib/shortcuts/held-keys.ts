// Key presses that arrive before the window can answer them: while the interface's code is still
// loading, the start-up password is not yet decided or the keymap not yet read, a shortcut waits
// here instead of being lost, and the window answers it once it opens. What is typed after a held
// shortcut (the words for the search it opens) waits in a hidden field and goes on to the field the
// shortcut opens.
import type { KeyInput } from "./combination";

// A held key that repeats, or a hand resting on the keyboard, must not queue without end.
const HELD_LIMIT = 16;
// How long typed text waits for the field an answered shortcut opens.
const TEXT_WAIT_MS = 2000;

const held: KeyInput[] = [];
let holding = false;
let catcher: HTMLTextAreaElement | null = null;

function takes_text(element: Element | null): element is HTMLElement {
  if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) return true;
  return element instanceof HTMLElement && element.isContentEditable;
}

/** A hidden field that takes what is typed while nothing else can. */
function catch_text(doc: Document): void {
  if (catcher !== null || doc.body === null || takes_text(doc.activeElement)) return;
  const field = doc.createElement("textarea");
  field.setAttribute("aria-hidden", "true");
  field.tabIndex = -1;
  field.style.cssText =
    "position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none;border:0";
  doc.body.append(field);
  field.focus();
  catcher = field;
}

function hold(event: KeyboardEvent): void {
  if (event.defaultPrevented || event.repeat || held.length >= HELD_LIMIT) return;
  const { key, code, ctrlKey, metaKey, altKey, shiftKey } = event;
  held.push({ key, code, ctrlKey, metaKey, altKey, shiftKey });
  if (ctrlKey || metaKey || altKey) catch_text(document);
}

/** Hands the caught text to the next field that takes the focus, within a short wait. */
function pass_text_on(field: HTMLTextAreaElement): void {
  const doc = field.ownerDocument;
  const finish = (target: EventTarget | null) => {
    doc.removeEventListener("focusin", on_focus, true);
    clearTimeout(timer);
    const text = field.value;
    field.remove();
    if (text === "" || !(target instanceof Element) || !takes_text(target)) return;
    // Inserted as typing is, so the field's own input handling sees it.
    queueMicrotask(() => {
      if (doc.activeElement === target) doc.execCommand("insertText", false, text);
    });
  };
  const on_focus = (event: FocusEvent) => {
    if (event.target !== field) finish(event.target);
  };
  doc.addEventListener("focusin", on_focus, true);
  const timer = setTimeout(() => finish(null), TEXT_WAIT_MS);
}

/** Starts holding key presses (from the page's first script on); holding twice is holding once. */
export function hold_keys(target: Window = window): void {
  if (holding) return;
  holding = true;
  target.addEventListener("keydown", hold);
}

/**
 * Stops holding and hands over what was pressed meanwhile, oldest first. The text typed after
 * them goes on to the next field that takes the focus when `textGoesOn` says so for them (a held
 * shortcut is answered), else it is dropped.
 */
export function release_keys(
  target: Window = window,
  textGoesOn: (keys: readonly KeyInput[]) => boolean = () => false,
): KeyInput[] {
  if (holding) target.removeEventListener("keydown", hold);
  holding = false;
  const keys = held.splice(0);
  const caught = catcher;
  catcher = null;
  if (caught !== null) {
    if (textGoesOn(keys)) pass_text_on(caught);
    else caught.remove();
  }
  return keys;
}
