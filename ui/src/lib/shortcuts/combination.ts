// Key combination texts: "Ctrl", "Alt", "Shift" in that order, then the key ("Ctrl+Shift+K").
// "Ctrl" stands for Control or Command, so one stored binding works on every keyboard.

/** The parts of a keyboard event that a combination is made from. */
export interface KeyInput {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface CombinationOptions {
  /** The text-file editor also takes a plain Shift+Enter. */
  textFamily?: boolean;
  /** The page editor also reads the numeric keypad's digits as digits. */
  keypadDigits?: boolean;
}

const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "Meta", "OS", "CapsLock"]);

const NAMED_KEYS = new Set([
  "Enter",
  "Backspace",
  "Delete",
  "Tab",
  "Escape",
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Home",
  "End",
  "PageUp",
  "PageDown",
]);

// Punctuation is read from the physical key, so Shift or a keyboard layout cannot change the name.
const PUNCTUATION_CODES: ReadonlyMap<string, string> = new Map([
  ["Slash", "/"],
  ["Backslash", "\\"],
  ["Comma", ","],
  ["Period", "."],
  ["Minus", "-"],
  ["Equal", "="],
  ["BracketLeft", "["],
  ["BracketRight", "]"],
  ["Semicolon", ";"],
  ["Quote", "'"],
  ["Backquote", "`"],
]);

const FUNCTION_KEY = /^F([1-9]|1[0-2])$/i;

function key_name(input: KeyInput, keypadDigits: boolean): string | null {
  const physical =
    /^Digit([0-9])$/.exec(input.code) ??
    (keypadDigits ? /^Numpad([0-9])$/.exec(input.code) : null) ??
    /^Key([A-Z])$/.exec(input.code);
  if (physical?.[1] !== undefined) return physical[1];
  const punctuation = PUNCTUATION_CODES.get(input.code);
  if (punctuation !== undefined) return punctuation;
  if (input.code === "Space" || input.key === " ") return "Space";
  if (FUNCTION_KEY.test(input.key)) return input.key.toUpperCase();
  if (NAMED_KEYS.has(input.key)) return input.key;
  if ([...input.key].length === 1) return input.key.toUpperCase();
  return null;
}

/**
 * The combination text of a key press, or null when the press cannot be a shortcut: a lone
 * modifier, an unknown key, or a key without Ctrl or Alt (function keys excepted).
 */
export function combination_from_event(
  input: KeyInput,
  options: CombinationOptions = {},
): string | null {
  if (MODIFIER_KEYS.has(input.key)) return null;
  const key = key_name(input, options.keypadDigits ?? false);
  if (key === null) return null;
  const ctrl = input.ctrlKey || input.metaKey;
  const parts: string[] = [];
  if (ctrl) parts.push("Ctrl");
  if (input.altKey) parts.push("Alt");
  if (input.shiftKey) parts.push("Shift");
  parts.push(key);
  const combination = parts.join("+");
  if (ctrl || input.altKey || FUNCTION_KEY.test(key)) return combination;
  if (options.textFamily === true && combination === "Shift+Enter") return combination;
  return null;
}

const MODIFIER_ALIASES: ReadonlyMap<string, "Ctrl" | "Alt" | "Shift"> = new Map([
  ["ctrl", "Ctrl"],
  ["control", "Ctrl"],
  ["cmd", "Ctrl"],
  ["meta", "Ctrl"],
  ["command", "Ctrl"],
  ["alt", "Alt"],
  ["option", "Alt"],
  ["shift", "Shift"],
]);

const KEY_ALIASES: ReadonlyMap<string, string> = new Map([
  ["up", "ArrowUp"],
  ["arrowup", "ArrowUp"],
  ["down", "ArrowDown"],
  ["arrowdown", "ArrowDown"],
  ["left", "ArrowLeft"],
  ["arrowleft", "ArrowLeft"],
  ["right", "ArrowRight"],
  ["arrowright", "ArrowRight"],
  ["esc", "Escape"],
  ["escape", "Escape"],
  ["del", "Delete"],
  ["delete", "Delete"],
  ["return", "Enter"],
  ["enter", "Enter"],
  ["space", "Space"],
  ["tab", "Tab"],
  ["backspace", "Backspace"],
]);

/**
 * Brings a hand-written binding ("cmd+shift+up", "Option + del") into the canonical form. A
 * binding without a key gives the empty text, which matches nothing.
 */
export function normalise_combination(text: string): string {
  const modifiers = new Set<string>();
  let key = "";
  for (const raw of text.split("+")) {
    const part = raw.trim();
    if (part === "") continue;
    const lower = part.toLowerCase();
    const modifier = MODIFIER_ALIASES.get(lower);
    if (modifier !== undefined) {
      modifiers.add(modifier);
      continue;
    }
    const alias = KEY_ALIASES.get(lower);
    if (alias !== undefined) key = alias;
    else if (FUNCTION_KEY.test(part) || [...part].length === 1) key = part.toUpperCase();
    else key = part;
  }
  if (key === "") return "";
  return [...["Ctrl", "Alt", "Shift"].filter((name) => modifiers.has(name)), key].join("+");
}

/** The page editor's test: does this key press trigger the stored binding? */
export function binding_matches(input: KeyInput, binding: string | undefined): boolean {
  if (binding === undefined) return false;
  const wanted = normalise_combination(binding);
  if (wanted === "") return false;
  return combination_from_event(input, { keypadDigits: true }) === wanted;
}

const ARROW_SYMBOLS: ReadonlyMap<string, string> = new Map([
  ["ArrowUp", "↑"],
  ["ArrowDown", "↓"],
  ["ArrowLeft", "←"],
  ["ArrowRight", "→"],
]);

/** How a combination is shown to the user. */
export function display_combination(combination: string): string {
  if (combination.trim() === "") return "未绑定";
  return combination
    .split("+")
    .map((part) => ARROW_SYMBOLS.get(part) ?? part)
    .join(" + ");
}

/** The short form inside button labels and hints ("Ctrl+↵"); empty when unbound. */
export function compact_combination(combination: string): string {
  return normalise_combination(combination)
    .split("+")
    .map((part) => (part === "Enter" ? "↵" : (ARROW_SYMBOLS.get(part) ?? part)))
    .join("+");
}
