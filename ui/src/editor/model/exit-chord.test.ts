import { describe, expect, it } from "vitest";
import type { KeyInput } from "../../lib/shortcuts/combination";
import { insert_below_label, is_exit_chord } from "./exit-chord";
import { DEFAULT_EDITOR_PREFERENCES } from "./preferences";

const rebound = { ...DEFAULT_EDITOR_PREFERENCES, keybindings: { "block.insertBelow": "Alt+N" } };

function press(key: string, code: string, modifiers: Partial<KeyInput> = {}): KeyInput {
  return {
    key,
    code,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...modifiers,
  };
}

describe("is_exit_chord", () => {
  it.each([
    ["Ctrl+Enter", press("Enter", "Enter", { ctrlKey: true }), DEFAULT_EDITOR_PREFERENCES, true],
    ["Cmd+Enter", press("Enter", "Enter", { metaKey: true }), DEFAULT_EDITOR_PREFERENCES, true],
    ["plain Enter", press("Enter", "Enter"), DEFAULT_EDITOR_PREFERENCES, false],
    ["Ctrl+Enter after rebinding", press("Enter", "Enter", { ctrlKey: true }), rebound, true],
    ["the user's chord", press("n", "KeyN", { altKey: true }), rebound, true],
    [
      "the user's chord unset",
      press("n", "KeyN", { altKey: true }),
      DEFAULT_EDITOR_PREFERENCES,
      false,
    ],
  ])("%s", (_name, event, preferences, expected) => {
    expect(is_exit_chord(event, preferences)).toBe(expected);
  });
});

describe("insert_below_label", () => {
  it("shows the default and a rebound chord", () => {
    expect(insert_below_label(DEFAULT_EDITOR_PREFERENCES)).toBe("Ctrl+↵");
    expect(insert_below_label(rebound)).toBe("Alt+N");
  });
});
