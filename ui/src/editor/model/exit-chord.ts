// Leaving a source text area for a new block below: Ctrl/Cmd+Enter, or the user's chord of
// `block.insertBelow`.
import { find_action } from "../../lib/shortcuts/catalogue";
import {
  binding_matches,
  compact_combination,
  type KeyInput,
} from "../../lib/shortcuts/combination";
import type { EditorPreferences } from "./preferences";

const INSERT_BELOW = "block.insertBelow";

export function insert_below_binding(preferences: EditorPreferences): string {
  return (
    preferences.keybindings?.[INSERT_BELOW] ?? find_action(INSERT_BELOW)?.defaultShortcut ?? ""
  );
}

/** The chord as shown in hints ("Ctrl+↵"). */
export function insert_below_label(preferences: EditorPreferences): string {
  return compact_combination(insert_below_binding(preferences));
}

export function is_exit_chord(event: KeyInput, preferences: EditorPreferences): boolean {
  if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) return true;
  return binding_matches(event, insert_below_binding(preferences));
}
