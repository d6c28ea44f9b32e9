// The text family of the keymap: which action a key press names, and what each one does.
import { TEXT_EDITOR_ACTIONS } from "../../lib/shortcuts/actions-text";
import type { Keymap } from "../../lib/shortcuts/types";
import type { FileType } from "./file-types";
import {
  block_comment,
  delete_line,
  duplicate_line,
  expand_selection,
  format_text,
  insert_line,
  join_lines,
  move_lines,
  select_next_occurrence,
  toggle_case,
  toggle_comment,
  type ActionResult,
  type TextState,
} from "./text-actions";

/** The first text action, in catalogue order, bound to this combination (letter case ignored). */
export function text_action_for(combination: string, keymap: Keymap): string | null {
  const wanted = combination.toLowerCase();
  const found = TEXT_EDITOR_ACTIONS.find(
    (entry) => (keymap[entry.id] ?? entry.idea).toLowerCase() === wanted,
  );
  return found?.id ?? null;
}

export interface ActionContext {
  type: FileType;
  indent: string;
  /** Beyond the size limits: no wrapping. */
  large: boolean;
}

export interface ActionEffects {
  apply: (result: ActionResult) => void;
  toast: (message: string) => void;
  save: () => void;
  find: () => void;
  replace: () => void;
  step: (forward: boolean) => void;
  goto: () => void;
  wrap: () => void;
  /** +1, -1, or 0 for the default size. */
  zoom: (delta: number) => void;
}

const EDITS: Readonly<Record<string, (state: TextState, context: ActionContext) => ActionResult>> =
  {
    "text.duplicateLine": duplicate_line,
    "text.deleteLine": delete_line,
    "text.moveLineUp": (state) => move_lines(state, -1),
    "text.moveLineDown": (state) => move_lines(state, 1),
    "text.toggleComment": (state, { type }) => toggle_comment(state, type),
    "text.blockComment": (state, { type }) => block_comment(state, type),
    "text.expandSelection": expand_selection,
    "text.selectNextOccurrence": select_next_occurrence,
    "text.insertLineBelow": (state) => insert_line(state, true),
    "text.insertLineAbove": (state) => insert_line(state, false),
    "text.joinLines": join_lines,
    "text.toggleCase": toggle_case,
    "text.format": (state, { type, indent }) => format_text(state, type, indent),
  };

/** Runs the action; false when it is not one of the text family. */
export function run_text_action(
  id: string,
  state: TextState,
  context: ActionContext,
  effects: ActionEffects,
): boolean {
  const edit = EDITS[id];
  if (edit !== undefined) {
    const result = edit(state, context);
    effects.apply(result);
    if (result.toast !== undefined) effects.toast(result.toast);
    return true;
  }
  const others: Readonly<Record<string, () => void>> = {
    "text.save": effects.save,
    "text.find": effects.find,
    "text.replace": effects.replace,
    "text.findNext": () => effects.step(true),
    "text.findPrev": () => effects.step(false),
    "text.gotoLine": effects.goto,
    "text.toggleWrap": () => {
      if (!context.large) effects.wrap();
    },
    "text.zoomIn": () => effects.zoom(1),
    "text.zoomOut": () => effects.zoom(-1),
    "text.zoomReset": () => effects.zoom(0),
  };
  const run = others[id];
  if (run === undefined) return false;
  run();
  return true;
}
