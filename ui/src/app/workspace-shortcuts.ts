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

// The fields that the text typed right after a shortcut goes into: the new page's title, the
// palette's search (unless the palette is open, when the shortcut closes it).
const FIELD_OF_ACTION: Partial<Record<WorkspaceAction, { field: string; unless?: string }>> = {
  "app.newPage": { field: ".nb-page-title" },
  "app.search": { field: ".nb-cmd-input", unless: ".nb-cmd" },
};

/**
 * Which field `action`, about to run, leads to: one of its kind not in the document yet (the
 * page open now has a title of its own). Null for an action that leads to no field.
 */
export function field_led_to(
  action: WorkspaceAction,
  doc: Document,
): ((e: Element) => boolean) | null {
  const lead = FIELD_OF_ACTION[action];
  if (lead === undefined) return null;
  if (lead.unless !== undefined && doc.querySelector(lead.unless) !== null) return null;
  const before = new Set(doc.querySelectorAll(lead.field));
  return (element) => element.matches(lead.field) && !before.has(element);
}
