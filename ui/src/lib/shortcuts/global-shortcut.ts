// System-wide shortcuts (the quick-capture key): the text the back end registers
// ("CommandOrControl+Alt+N"), recorded from a key press and shown to the user.
import type { KeyInput } from "./combination";

export const DEFAULT_QUICK_SHORTCUT = "CommandOrControl+Alt+N";

const FUNCTION_KEY = /^F([1-9]|1[0-2])$/;
const PUNCTUATION: ReadonlyMap<string, string> = new Map([
  ["Backquote", "`"],
  ["Slash", "/"],
  ["Period", "."],
  ["Comma", ","],
]);

function key_of(code: string): string | null {
  const letterOrDigit = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code);
  if (letterOrDigit !== null) return letterOrDigit[1] ?? letterOrDigit[2] ?? null;
  if (FUNCTION_KEY.test(code) || code === "Space" || code === "Enter") return code;
  return PUNCTUATION.get(code) ?? null;
}

/**
 * The shortcut text of a key press, or null. The key comes from the physical key, so layouts and
 * Shift do not change it. On macOS Command is CommandOrControl and Control is Control; elsewhere
 * Control is CommandOrControl. A shortcut needs Ctrl or Alt unless its key is F1–F12: Shift with a
 * letter alone would take that capital letter from every program.
 */
export function record_global_shortcut(input: KeyInput, mac: boolean): string | null {
  const key = key_of(input.code);
  if (key === null) return null;
  const parts: string[] = [];
  if (mac ? input.metaKey : input.ctrlKey) parts.push("CommandOrControl");
  else if (mac && input.ctrlKey) parts.push("Control");
  if (input.altKey) parts.push("Alt");
  if (parts.length === 0 && !FUNCTION_KEY.test(key)) return null;
  if (input.shiftKey) parts.push("Shift");
  parts.push(key);
  return parts.join("+");
}

const MAC_SIGNS: Readonly<Record<string, string>> = {
  CommandOrControl: "⌘",
  Control: "⌃",
  Alt: "⌥",
  Shift: "⇧",
};
const OTHER_NAMES: Readonly<Record<string, string>> = {
  CommandOrControl: "Ctrl",
  Control: "Ctrl",
  Alt: "Alt",
  Shift: "Shift",
};

/** The label of a shortcut text: "⌘⌥N" on macOS, "Ctrl+Alt+N" elsewhere; "" stays "". */
export function display_global_shortcut(text: string, mac: boolean): string {
  if (text === "") return "";
  const names = mac ? MAC_SIGNS : OTHER_NAMES;
  return text
    .split("+")
    .map((part) => names[part] ?? part)
    .join(mac ? "" : "+");
}
