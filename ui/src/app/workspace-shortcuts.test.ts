import { describe, expect, it } from "vitest";
import type { KeyInput } from "../lib/shortcuts/combination";
import { default_keymap } from "../lib/shortcuts/keymap";
import { workspace_action } from "./workspace-shortcuts";

function press(event: Partial<KeyInput> & Pick<KeyInput, "key">): KeyInput {
  return { code: "", ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...event };
}

describe("workspace_action", () => {
  const keymap = default_keymap();

  it.each([
    [{ key: "k", code: "KeyK", ctrlKey: true }, "app.search"],
    [{ key: "k", code: "KeyK", metaKey: true }, "app.search"],
    [{ key: "F2", code: "F2" }, "app.renamePage"],
    [{ key: "\\", code: "Backslash", ctrlKey: true }, "app.toggleSplitPane"],
    [{ key: "Tab", code: "Tab", ctrlKey: true, shiftKey: true }, "app.prevTab"],
    [{ key: "?", code: "Slash", ctrlKey: true, shiftKey: true }, "editor.toggleSplit"],
    [{ key: "F8", code: "F8" }, "editor.focusMode"],
    [{ key: "k", code: "KeyK" }, null],
    [{ key: "b", code: "KeyB", ctrlKey: true }, null],
  ])("%j gives %s", (event, action) => {
    expect(workspace_action(press(event), keymap)).toBe(action);
  });

  it("follows rebinding and never matches an unbound action", () => {
    const rebound = {
      ...keymap,
      "app.search": "",
      "format.bold": "Ctrl+K",
      "app.newPage": "Ctrl+K",
    };
    expect(workspace_action(press({ key: "k", code: "KeyK", ctrlKey: true }), rebound)).toBe(
      "app.newPage",
    );
  });
});
