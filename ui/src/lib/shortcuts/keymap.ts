// The effective keymap is the catalogue's defaults overlaid with the user's overrides; only the
// differences are stored (setting `keymap.overrides`), so new defaults reach every user.
import { SHORTCUT_ACTIONS, find_action } from "./catalogue";
import type { Keymap, ShortcutAction, TextPreset } from "./types";

export const TEXT_PRESET_KEY = "text.preset";
export const KEYMAP_SETTING_KEY = "keymap.overrides";

function is_record(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function default_keymap(): Keymap {
  return Object.fromEntries(SHORTCUT_ACTIONS.map((action) => [action.id, action.defaultShortcut]));
}

/** Every string value of `overrides`, trimmed, wins over the defaults; other keys are kept. */
export function keymap_from_overrides(overrides: unknown): Keymap {
  const entries = Object.entries(default_keymap());
  if (is_record(overrides)) {
    for (const [key, value] of Object.entries(overrides)) {
      if (typeof value === "string") entries.push([key, value.trim()]);
    }
  }
  // fromEntries defines own properties, so a key such as "__proto__" stays plain data.
  return Object.fromEntries(entries);
}

/** What is stored: the actions that differ from their catalogue default, and every other key. */
export function overrides_from_keymap(keymap: Keymap): Keymap {
  const entries: [string, string][] = [];
  for (const [key, value] of Object.entries(keymap)) {
    if (typeof value !== "string") continue;
    const action = find_action(key);
    if (action === undefined || value.trim() !== action.defaultShortcut) entries.push([key, value]);
  }
  return Object.fromEntries(entries);
}

export function current_preset(keymap: Keymap): TextPreset {
  return keymap[TEXT_PRESET_KEY] === "vscode" ? "vscode" : "idea";
}

/** An action's default under the keymap's text preset. */
export function action_default(action: ShortcutAction, keymap: Keymap): string {
  return action.presets?.[current_preset(keymap)] ?? action.defaultShortcut;
}

export function effective_combination(action: ShortcutAction, keymap: Keymap): string {
  return keymap[action.id] ?? action.defaultShortcut;
}

export function is_modified(action: ShortcutAction, keymap: Keymap): boolean {
  return effective_combination(action, keymap) !== action_default(action, keymap);
}

export function apply_preset(keymap: Keymap, preset: TextPreset): Keymap {
  const changes: [string, string][] = [[TEXT_PRESET_KEY, preset]];
  for (const action of SHORTCUT_ACTIONS) {
    if (action.presets !== undefined) changes.push([action.id, action.presets[preset]]);
  }
  return { ...keymap, ...Object.fromEntries(changes) };
}

export function reset_action(keymap: Keymap, action: ShortcutAction): Keymap {
  return { ...keymap, [action.id]: action_default(action, keymap) };
}

/** Every action back to its default; the text preset and any other kept key stay. */
export function reset_all(keymap: Keymap): Keymap {
  const defaults = SHORTCUT_ACTIONS.map((action): [string, string] => [
    action.id,
    action_default(action, keymap),
  ]);
  return { ...keymap, ...Object.fromEntries(defaults) };
}

/** The keymap at start: the stored overrides when they parse, else the defaults. */
export function keymap_from_setting(stored: string | null | undefined): Keymap {
  if (stored === null || stored === undefined) return default_keymap();
  try {
    return keymap_from_overrides(JSON.parse(stored));
  } catch {
    return default_keymap();
  }
}

/**
 * Reads an exported file, or a bare object of action ids to combinations. Throws with a message
 * for a file that is not JSON or not an object, so a wrong file never silently resets every key.
 */
export function keymap_from_import(text: string): Keymap {
  const document: unknown = JSON.parse(text);
  if (!is_record(document)) throw new Error("文件内容不是快捷键配置对象");
  const source = is_record(document.overrides)
    ? document.overrides
    : is_record(document.keybindings)
      ? document.keybindings
      : document;
  return keymap_from_overrides(source);
}

export const KEYMAP_EXPORT_FILE_NAME = "quirlo-keybindings.json";

export function keymap_export_text(keymap: Keymap, exportedAt: Date): string {
  const document = {
    schema: "quirlo-keybindings-v1",
    version: "0.3.0",
    exportedAt: exportedAt.toISOString(),
    overrides: overrides_from_keymap(keymap),
    keybindings: keymap,
  };
  return JSON.stringify(document, null, 2);
}
