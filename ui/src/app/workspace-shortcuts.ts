// The workspace family of keyboard shortcuts, matched in a fixed order against the current keymap.
import { combination_from_event, type KeyInput } from "../lib/shortcuts/combination";
import type { Keymap } from "../lib/shortcuts/types";

/** Matching order: the first action whose binding equals the key press wins. */
export const WORKSPACE_ACTION_ORDER = [
  "editor.focusMode",
  "editor.typewriterMode",
  "app.settings",
  "app.search",
  "app.toggleSidebar",
  "app.renamePage",
  "app.mindmap",
  "app.lockNow",
  "app.graph",
  "app.toggleSplitPane",
  "app.closeTab",
  "app.nextTab",
  "app.prevTab",
  "app.dailyNote",
  "app.todos",
  "app.newWindow",
  "app.newPage",
  "app.openMd",
  "editor.toggleOutline",
  "app.saveMd",
  "app.saveAsMd",
  "editor.toggleSource",
  "editor.toggleSplit",
  "editor.zenMode",
] as const;

export type WorkspaceAction = (typeof WORKSPACE_ACTION_ORDER)[number];

/** The workspace action bound to this key press; unbound actions never match. */
export function workspace_action(input: KeyInput, keymap: Keymap): WorkspaceAction | null {
  const combination = combination_from_event(input);
  if (combination === null) return null;
  return WORKSPACE_ACTION_ORDER.find((id) => keymap[id] === combination) ?? null;
}

/** Whether focus sits where typing goes: the rename shortcut stays out of the way there. */
export function is_editable_target(element: Element | null): boolean {
  if (element === null) return false;
  if (element instanceof HTMLElement && element.isContentEditable) return true;
  return ["INPUT", "TEXTAREA", "SELECT"].includes(element.tagName);
}
