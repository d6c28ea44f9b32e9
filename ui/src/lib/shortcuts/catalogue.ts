import { BLOCK_ACTIONS, INLINE_FORMAT_ACTIONS, TURN_INTO_ACTIONS } from "./actions-blocks";
import { TEXT_EDITOR_ACTIONS } from "./actions-text";
import { WORKSPACE_ACTIONS } from "./actions-workspace";
import type { ActionEntry, ShortcutAction, ShortcutCategory, TextPreset } from "./types";

export const CATEGORY_LABELS: Readonly<Record<ShortcutCategory, string>> = {
  turnInto: "块转换 Turn-into",
  blockAction: "块操作与颜色",
  inlineFormat: "行内格式",
  workspace: "全局与视图",
  textEditor: "文本 / 代码编辑器",
};

export const TEXT_PRESET_LABELS: Readonly<Record<TextPreset, string>> = {
  idea: "IntelliJ IDEA",
  vscode: "VS Code",
};

function with_category(category: ShortcutCategory, entries: readonly ActionEntry[]) {
  return entries.map((entry): ShortcutAction => ({
    id: entry.id,
    category,
    categoryLabel: CATEGORY_LABELS[category],
    label: entry.label,
    description: entry.description,
    defaultShortcut: entry.keys,
  }));
}

/** Every keyboard action in the order the settings table lists them. */
export const SHORTCUT_ACTIONS: readonly ShortcutAction[] = [
  ...with_category("turnInto", TURN_INTO_ACTIONS),
  ...with_category("blockAction", BLOCK_ACTIONS),
  ...with_category("inlineFormat", INLINE_FORMAT_ACTIONS),
  ...with_category("workspace", WORKSPACE_ACTIONS),
  ...TEXT_EDITOR_ACTIONS.map((entry): ShortcutAction => ({
    id: entry.id,
    category: "textEditor",
    categoryLabel: CATEGORY_LABELS.textEditor,
    label: entry.label,
    description: entry.description,
    defaultShortcut: entry.idea,
    presets: { idea: entry.idea, vscode: entry.vscode },
  })),
];

const ACTIONS_BY_ID: ReadonlyMap<string, ShortcutAction> = new Map(
  SHORTCUT_ACTIONS.map((action) => [action.id, action]),
);

export function find_action(id: string): ShortcutAction | undefined {
  return ACTIONS_BY_ID.get(id);
}
