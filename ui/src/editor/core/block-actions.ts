// The block actions of the keymap (turn into, menu, duplicate, move, delete, insert, colour) and
// the chords shown beside them in menus.
import {
  binding_matches,
  display_combination,
  type KeyInput,
} from "../../lib/shortcuts/combination";
import type { Keymap } from "../../lib/shortcuts/types";

/** The types the turn-into chords and the action menu offer, in menu order. */
export const TURN_INTO_CHOICES: readonly { type: string; label: string }[] = [
  { type: "paragraph", label: "正文" },
  { type: "heading1", label: "标题 1" },
  { type: "heading2", label: "标题 2" },
  { type: "heading3", label: "标题 3" },
  { type: "todo", label: "待办" },
  { type: "bullet", label: "无序列表" },
  { type: "numbered", label: "有序列表" },
  { type: "toggle", label: "折叠块" },
  { type: "quote", label: "引用" },
  { type: "callout", label: "提示框" },
  { type: "code", label: "代码块" },
  { type: "mermaid", label: "Mermaid 图表" },
  { type: "math", label: "数学公式" },
  { type: "image", label: "图片" },
  { type: "bookmark", label: "网页书签" },
  { type: "embed", label: "视频嵌入" },
  { type: "table", label: "表格" },
  { type: "divider", label: "分割线" },
];

export type BlockAction =
  | { kind: "turnInto"; type: string }
  | { kind: "openMenu" }
  | { kind: "duplicate" }
  | { kind: "move"; step: -1 | 1 }
  | { kind: "delete" }
  | { kind: "insertBelow" }
  | { kind: "color"; color: string };

// "yellow" is the stored name of the amber swatch's chord.
const COLOR_ACTIONS: readonly [string, string][] = [
  ["default", "default"],
  ["gray", "gray"],
  ["brown", "brown"],
  ["yellow", "amber"],
  ["amber", "amber"],
  ["green", "green"],
  ["blue", "blue"],
  ["purple", "purple"],
  ["red", "red"],
];

const FIXED_ACTIONS: readonly [string, BlockAction][] = [
  ["block.openMenu", { kind: "openMenu" }],
  ["block.duplicate", { kind: "duplicate" }],
  ["block.moveUp", { kind: "move", step: -1 }],
  ["block.moveDown", { kind: "move", step: 1 }],
  ["block.delete", { kind: "delete" }],
  ["block.insertBelow", { kind: "insertBelow" }],
];

/** The block action a key press triggers under the keymap, or null. */
export function block_action_for(input: KeyInput, keymap: Keymap): BlockAction | null {
  for (const choice of TURN_INTO_CHOICES) {
    if (binding_matches(input, keymap[`block.turnInto.${choice.type}`])) {
      return { kind: "turnInto", type: choice.type };
    }
  }
  for (const [id, action] of FIXED_ACTIONS) {
    if (binding_matches(input, keymap[id])) return action;
  }
  for (const [name, color] of COLOR_ACTIONS) {
    if (binding_matches(input, keymap[`block.color.${name}`])) return { kind: "color", color };
  }
  return null;
}

/** The displayed chord of an action, or "" when it is unbound. */
export function chord_text(keymap: Keymap, id: string): string {
  const combination = keymap[id] ?? "";
  return combination.trim() === "" ? "" : display_combination(combination);
}

/** The amber swatch answers to the "yellow" chord first. */
export function color_chord(keymap: Keymap, color: string): string {
  if (color === "amber") {
    return chord_text(keymap, "block.color.yellow") || chord_text(keymap, "block.color.amber");
  }
  return chord_text(keymap, `block.color.${color}`);
}
