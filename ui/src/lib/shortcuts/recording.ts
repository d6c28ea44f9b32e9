// Recording a new combination for one action in the settings: the key press decides whether
// recording stops, unbinds, waits for a real combination, binds, or has to ask about a conflict.
import { SHORTCUT_ACTIONS } from "./catalogue";
import { combination_from_event, type KeyInput } from "./combination";
import { effective_combination } from "./keymap";
import type { Keymap, ShortcutAction } from "./types";

export type RecordResult =
  | { kind: "stop" }
  | { kind: "unbind"; keymap: Keymap }
  | { kind: "wait" }
  | { kind: "conflict"; combination: string; conflicts: ShortcutAction[] }
  | { kind: "bound"; combination: string; keymap: Keymap };

export type ConflictChoice = "override" | "swap";

function is_text_action(action: ShortcutAction): boolean {
  return action.category === "textEditor";
}

/**
 * The other actions of the same family (text-file editor actions among themselves, all others
 * among themselves) already bound to `combination`, compared ignoring case, in catalogue order.
 */
export function find_conflicts(
  keymap: Keymap,
  target: ShortcutAction,
  combination: string,
): ShortcutAction[] {
  const wanted = combination.toLowerCase();
  if (wanted === "") return [];
  return SHORTCUT_ACTIONS.filter(
    (action) =>
      action.id !== target.id &&
      is_text_action(action) === is_text_action(target) &&
      effective_combination(action, keymap).toLowerCase() === wanted,
  );
}

export function record_key(keymap: Keymap, target: ShortcutAction, input: KeyInput): RecordResult {
  if (input.key === "Escape") return { kind: "stop" };
  const modified = input.ctrlKey || input.metaKey || input.altKey || input.shiftKey;
  if (!modified && (input.key === "Backspace" || input.key === "Delete")) {
    return { kind: "unbind", keymap: { ...keymap, [target.id]: "" } };
  }
  const combination = combination_from_event(input, { textFamily: is_text_action(target) });
  if (combination === null) return { kind: "wait" };
  const conflicts = find_conflicts(keymap, target, combination);
  if (conflicts.length > 0) return { kind: "conflict", combination, conflicts };
  return { kind: "bound", combination, keymap: { ...keymap, [target.id]: combination } };
}

/**
 * "override" unbinds every conflicting action; "swap" hands the target's previous combination to
 * the first conflicting action and unbinds the rest. Either way the target gets `combination`.
 */
export function resolve_conflict(
  keymap: Keymap,
  target: ShortcutAction,
  combination: string,
  choice: ConflictChoice,
): Keymap {
  const conflicts = find_conflicts(keymap, target, combination);
  const previous = effective_combination(target, keymap);
  const changes: [string, string][] = conflicts.map((action, index) => [
    action.id,
    choice === "swap" && index === 0 ? previous : "",
  ]);
  changes.push([target.id, combination]);
  return { ...keymap, ...Object.fromEntries(changes) };
}
