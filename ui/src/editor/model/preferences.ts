// The editor preferences (setting "editorPreferences"), merged over these defaults when read.
import type { Keymap } from "../../lib/shortcuts/types";

export type ViewMode = "wysiwyg" | "source" | "split";

export interface EditorPreferences {
  viewMode: ViewMode;
  focusMode: boolean;
  typewriterMode: boolean;
  showOutline: boolean;
  smartMarkdownPaste: boolean;
  inlineMarkdownShortcuts: boolean;
  codeLineNumbers: boolean;
  codeWordWrap: boolean;
  tabSize: number;
  spellcheck: boolean;
  imageSaveMode: string;
  /** The effective key bindings (action id → combination), added by the editor's owner. */
  keybindings?: Keymap;
}

export const DEFAULT_EDITOR_PREFERENCES: EditorPreferences = {
  viewMode: "wysiwyg",
  focusMode: false,
  typewriterMode: false,
  showOutline: false,
  smartMarkdownPaste: true,
  inlineMarkdownShortcuts: true,
  codeLineNumbers: true,
  codeWordWrap: true,
  tabSize: 2,
  spellcheck: false,
  imageSaveMode: "assets",
};
