export type ShortcutCategory =
  "turnInto" | "blockAction" | "inlineFormat" | "workspace" | "textEditor";

export type TextPreset = "idea" | "vscode";

export interface ShortcutAction {
  id: string;
  category: ShortcutCategory;
  categoryLabel: string;
  label: string;
  description: string;
  /** Empty means unbound. For text-file editor actions this is the "idea" value. */
  defaultShortcut: string;
  /** Only text-file editor actions follow the two presets. */
  presets?: Readonly<Record<TextPreset, string>>;
}

/** An action as written in the catalogue files; the category fields are added when they are joined. */
export interface ActionEntry {
  id: string;
  label: string;
  keys: string;
  description: string;
}

export interface TextActionEntry {
  id: string;
  label: string;
  idea: string;
  vscode: string;
  description: string;
}

/** Action id → combination text, plus the key "text.preset" and any other key a user kept. */
export type Keymap = Readonly<Record<string, string>>;
