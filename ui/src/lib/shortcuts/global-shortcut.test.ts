import { describe, expect, it } from "vitest";
import { display_global_shortcut, record_global_shortcut } from "./global-shortcut";

const press = (code: string, held: string[] = []) => ({
  key: "",
  code,
  ctrlKey: held.includes("ctrl"),
  metaKey: held.includes("meta"),
  altKey: held.includes("alt"),
  shiftKey: held.includes("shift"),
});

describe("recording a system-wide shortcut", () => {
  it.each([
    ["Ctrl+Alt+N elsewhere", press("KeyN", ["ctrl", "alt"]), false, "CommandOrControl+Alt+N"],
    [
      "Command+Shift+K on macOS",
      press("KeyK", ["meta", "shift"]),
      true,
      "CommandOrControl+Shift+K",
    ],
    ["Control on macOS", press("Digit5", ["ctrl"]), true, "Control+5"],
    ["Alt with a backquote", press("Backquote", ["alt"]), false, "Alt+`"],
    [
      "all three with Space",
      press("Space", ["ctrl", "alt", "shift"]),
      false,
      "CommandOrControl+Alt+Shift+Space",
    ],
    ["F5 alone", press("F5"), false, "F5"],
    ["Shift+F12", press("F12", ["shift"]), false, "Shift+F12"],
    ["A alone", press("KeyA"), false, null],
    ["Shift with a letter", press("KeyA", ["shift"]), false, null],
    ["Shift with a letter on macOS", press("KeyA", ["shift"]), true, null],
    ["a lone modifier", press("ControlLeft", ["ctrl"]), false, null],
    ["a key outside the list", press("BracketLeft", ["ctrl"]), false, null],
    ["F13", press("F13", ["ctrl"]), false, null],
    ["the Super key elsewhere", press("KeyN", ["meta"]), false, null],
  ])("%s", (_name, input, mac, expected) => {
    expect(record_global_shortcut(input, mac)).toBe(expected);
  });
});

describe("showing a system-wide shortcut", () => {
  it.each([
    ["CommandOrControl+Alt+N", false, "Ctrl+Alt+N"],
    ["CommandOrControl+Alt+N", true, "⌘⌥N"],
    ["Control+Shift+Space", true, "⌃⇧Space"],
    ["Control+Shift+Space", false, "Ctrl+Shift+Space"],
    ["F5", false, "F5"],
    ["", true, ""],
  ])("%s (macOS %s) reads %s", (text, mac, shown) => {
    expect(display_global_shortcut(text, mac)).toBe(shown);
  });
});
