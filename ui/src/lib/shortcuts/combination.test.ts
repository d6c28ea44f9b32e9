import { describe, expect, it } from "vitest";
import {
  binding_matches,
  combination_from_event,
  compact_combination,
  display_combination,
  normalise_combination,
  type KeyInput,
} from "./combination";

type Press = Partial<KeyInput> & Pick<KeyInput, "key">;

function press(event: Press): KeyInput {
  return { code: "", ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...event };
}

describe("combination_from_event", () => {
  it.each<[string, Press, string | null]>([
    [
      "letter with Control",
      { key: "k", code: "KeyK", ctrlKey: true, shiftKey: true },
      "Ctrl+Shift+K",
    ],
    ["Command counts as Ctrl", { key: "b", code: "KeyB", metaKey: true }, "Ctrl+B"],
    [
      "modifier order is fixed",
      { key: "c", code: "KeyC", shiftKey: true, altKey: true, ctrlKey: true },
      "Ctrl+Alt+Shift+C",
    ],
    [
      "digit from the physical key, not the shifted character",
      { key: "%", code: "Digit5", altKey: true, shiftKey: true },
      "Alt+Shift+5",
    ],
    [
      "punctuation from the physical key",
      { key: "{", code: "BracketLeft", ctrlKey: true, shiftKey: true },
      "Ctrl+Shift+[",
    ],
    ["backquote", { key: "~", code: "Backquote", ctrlKey: true, shiftKey: true }, "Ctrl+Shift+`"],
    [
      "letter from the physical key on another layout",
      { key: "ф", code: "KeyA", ctrlKey: true },
      "Ctrl+A",
    ],
    ["space bar", { key: " ", code: "Space", ctrlKey: true }, "Ctrl+Space"],
    ["arrow", { key: "ArrowUp", code: "ArrowUp", altKey: true }, "Alt+ArrowUp"],
    ["function key alone", { key: "F8", code: "F8" }, "F8"],
    ["function key with Shift", { key: "F3", code: "F3", shiftKey: true }, "Shift+F3"],
    ["F5 alone", { key: "F5", code: "F5" }, "F5"],
    ["one character without a known code", { key: "q", ctrlKey: true }, "Ctrl+Q"],
    ["plain letter is no shortcut", { key: "a", code: "KeyA" }, null],
    ["Shift alone is not enough", { key: "A", code: "KeyA", shiftKey: true }, null],
    [
      "plain Shift+Enter outside the text family",
      { key: "Enter", code: "Enter", shiftKey: true },
      null,
    ],
    ["lone modifier", { key: "Control", code: "ControlLeft", ctrlKey: true }, null],
    ["lone Meta", { key: "Meta", code: "MetaLeft", metaKey: true }, null],
    ["unknown named key", { key: "AudioVolumeUp", ctrlKey: true }, null],
    ["keypad digit is not a digit here", { key: "1", code: "Numpad1", ctrlKey: true }, "Ctrl+1"],
    [
      "keypad without NumLock is not a digit here",
      { key: "End", code: "Numpad1", ctrlKey: true },
      "Ctrl+End",
    ],
  ])("%s", (_, event, expected) => {
    expect(combination_from_event(press(event))).toBe(expected);
  });

  it("takes a plain Shift+Enter for the text family", () => {
    const event = press({ key: "Enter", code: "Enter", shiftKey: true });
    expect(combination_from_event(event, { textFamily: true })).toBe("Shift+Enter");
    const plain = press({ key: "Enter", code: "Enter" });
    expect(combination_from_event(plain, { textFamily: true })).toBeNull();
  });

  it("reads keypad digits when asked", () => {
    const event = press({ key: "End", code: "Numpad1", ctrlKey: true });
    expect(combination_from_event(event, { keypadDigits: true })).toBe("Ctrl+1");
  });
});

describe("normalise_combination", () => {
  it.each([
    ["Ctrl+Shift+K", "Ctrl+Shift+K"],
    ["shift+cmd+k", "Ctrl+Shift+K"],
    [" Command + Option + up ", "Ctrl+Alt+ArrowUp"],
    ["control+arrowleft", "Ctrl+ArrowLeft"],
    ["meta+esc", "Ctrl+Escape"],
    ["alt+del", "Alt+Delete"],
    ["ctrl+return", "Ctrl+Enter"],
    ["ctrl+space", "Ctrl+Space"],
    ["CTRL+TAB", "Ctrl+Tab"],
    ["ctrl+shift+backspace", "Ctrl+Shift+Backspace"],
    ["f11", "F11"],
    ["ctrl+PageDown", "Ctrl+PageDown"],
    ["ctrl++", ""],
    ["ctrl+shift", ""],
    ["", ""],
    ["ctrl+constructor", "Ctrl+constructor"],
  ])("%j → %j", (text, expected) => {
    expect(normalise_combination(text)).toBe(expected);
  });
});

describe("binding_matches", () => {
  it.each<[string, Press, string | undefined, boolean]>([
    ["exact", { key: "b", code: "KeyB", ctrlKey: true }, "Ctrl+B", true],
    [
      "hand-written binding",
      { key: "ArrowUp", code: "ArrowUp", metaKey: true, altKey: true },
      "option+cmd+up",
      true,
    ],
    [
      "extra modifier does not match",
      { key: "b", code: "KeyB", ctrlKey: true, shiftKey: true },
      "Ctrl+B",
      false,
    ],
    ["keypad digit", { key: "1", code: "Numpad1", ctrlKey: true }, "Ctrl+1", true],
    [
      "CapsLock press",
      { key: "CapsLock", code: "CapsLock", ctrlKey: true },
      "Ctrl+CapsLock",
      false,
    ],
    ["unbound action", { key: "b", code: "KeyB", ctrlKey: true }, "", false],
    ["missing binding", { key: "b", code: "KeyB", ctrlKey: true }, undefined, false],
  ])("%s", (_, event, binding, expected) => {
    expect(binding_matches(press(event), binding)).toBe(expected);
  });
});

describe("display_combination", () => {
  it.each([
    ["", "未绑定"],
    ["  ", "未绑定"],
    ["Ctrl+Shift+K", "Ctrl + Shift + K"],
    ["Alt+ArrowUp", "Alt + ↑"],
    ["Alt+Shift+ArrowRight", "Alt + Shift + →"],
    ["F8", "F8"],
  ])("%j → %j", (combination, expected) => {
    expect(display_combination(combination)).toBe(expected);
  });
});

describe("compact_combination", () => {
  it.each([
    ["Ctrl+Enter", "Ctrl+↵"],
    ["cmd + shift + return", "Ctrl+Shift+↵"],
    ["Alt+ArrowDown", "Alt+↓"],
    ["", ""],
  ])("%j → %j", (combination, expected) => {
    expect(compact_combination(combination)).toBe(expected);
  });
});
