import { describe, expect, it } from "vitest";
import { SHORTCUT_ACTIONS, find_action } from "./catalogue";
import { normalise_combination } from "./combination";
import {
  apply_preset,
  current_preset,
  default_keymap,
  is_modified,
  keymap_export_text,
  keymap_from_import,
  keymap_from_overrides,
  keymap_from_setting,
  overrides_from_keymap,
  reset_action,
  reset_all,
} from "./keymap";
import type { ShortcutAction } from "./types";

function action(id: string): ShortcutAction {
  const found = find_action(id);
  if (found === undefined) throw new Error(`no action ${id}`);
  return found;
}

describe("catalogue", () => {
  it("has unique ids and the documented families", () => {
    const ids = SHORTCUT_ACTIONS.map((entry) => entry.id);
    expect(new Set(ids).size).toBe(ids.length);
    const counts = new Map<string, number>();
    for (const entry of SHORTCUT_ACTIONS) {
      counts.set(entry.category, (counts.get(entry.category) ?? 0) + 1);
    }
    expect(Object.fromEntries(counts)).toEqual({
      turnInto: 18,
      blockAction: 14,
      inlineFormat: 6,
      workspace: 26,
      textEditor: 23,
    });
  });

  it("writes every default in the canonical form", () => {
    for (const entry of SHORTCUT_ACTIONS) {
      const values = [entry.defaultShortcut, ...Object.values(entry.presets ?? {})];
      for (const value of values.filter((text) => text !== "")) {
        expect(normalise_combination(value)).toBe(value);
      }
    }
  });

  it("binds no two actions of one family to the same default", () => {
    for (const text of [false, true]) {
      const bound = SHORTCUT_ACTIONS.filter(
        (entry) => (entry.category === "textEditor") === text && entry.defaultShortcut !== "",
      ).map((entry) => entry.defaultShortcut.toLowerCase());
      expect(new Set(bound).size).toBe(bound.length);
    }
  });
});

describe("effective keymap and overrides", () => {
  it("reads trimmed string overrides and keeps unknown keys", () => {
    const keymap = keymap_from_overrides(
      JSON.parse(
        '{"format.bold":"  Ctrl+Shift+B ","app.search":5,"my.extension":" keep ","__proto__":"x"}',
      ),
    );
    expect(keymap["format.bold"]).toBe("Ctrl+Shift+B");
    expect(keymap["app.search"]).toBe("Ctrl+K");
    expect(keymap["my.extension"]).toBe("keep");
    expect(Object.getPrototypeOf(keymap)).toBe(Object.prototype);
    expect(Object.keys(overrides_from_keymap(keymap))).toEqual([
      "format.bold",
      "my.extension",
      "__proto__",
    ]);
  });

  it("stores an unbound action as an empty text", () => {
    const keymap = { ...default_keymap(), "app.search": "" };
    expect(overrides_from_keymap(keymap)).toEqual({ "app.search": "" });
    expect(keymap_from_overrides({ "app.search": "" })["app.search"]).toBe("");
  });

  it("writes nothing for the defaults", () => {
    expect(overrides_from_keymap(default_keymap())).toEqual({});
  });

  it.each([
    [undefined, "Ctrl+K"],
    ["not json", "Ctrl+K"],
    ['{"app.search":"Ctrl+P"}', "Ctrl+P"],
    ["[1,2]", "Ctrl+K"],
  ])("loads the setting %j", (stored, expected) => {
    expect(keymap_from_setting(stored)["app.search"]).toBe(expected);
  });
});

describe("text presets", () => {
  it("writes the vscode values that differ from idea, and none after switching back", () => {
    const vscode = apply_preset(default_keymap(), "vscode");
    expect(current_preset(vscode)).toBe("vscode");
    const overrides = overrides_from_keymap(vscode);
    expect(overrides["text.preset"]).toBe("vscode");
    expect(overrides["text.replace"]).toBe("Ctrl+H");
    expect(overrides["text.toggleWrap"]).toBe("Alt+Z");
    expect(overrides["text.joinLines"]).toBe("");
    expect(overrides).not.toHaveProperty("text.save");
    expect(is_modified(action("text.replace"), vscode)).toBe(false);

    const idea = apply_preset(vscode, "idea");
    expect(overrides_from_keymap(idea)).toEqual({ "text.preset": "idea" });
  });

  it("resets a text action to the current preset's value", () => {
    const vscode = { ...apply_preset(default_keymap(), "vscode"), "text.replace": "Ctrl+Alt+R" };
    expect(is_modified(action("text.replace"), vscode)).toBe(true);
    expect(reset_action(vscode, action("text.replace"))["text.replace"]).toBe("Ctrl+H");
  });

  it("reset_all keeps the preset and unknown keys", () => {
    const keymap = {
      ...apply_preset(default_keymap(), "vscode"),
      "format.bold": "",
      "text.save": "F12",
      "my.extension": "x",
    };
    const reset = reset_all(keymap);
    expect(reset["format.bold"]).toBe("Ctrl+B");
    expect(reset["text.save"]).toBe("Ctrl+S");
    expect(reset["text.deleteLine"]).toBe("Ctrl+Shift+K");
    expect(reset["text.preset"]).toBe("vscode");
    expect(reset["my.extension"]).toBe("x");
    expect(SHORTCUT_ACTIONS.some((entry) => is_modified(entry, reset))).toBe(false);
  });
});

describe("import and export", () => {
  it.each([
    ["exported file", '{"schema":"x","overrides":{"app.search":"Ctrl+P"},"keybindings":{}}'],
    ["keybindings only", '{"keybindings":{"app.search":"Ctrl+P"}}'],
    ["bare object", '{"app.search":"Ctrl+P"}'],
  ])("imports a %s", (_, text) => {
    const keymap = keymap_from_import(text);
    expect(keymap["app.search"]).toBe("Ctrl+P");
    expect(keymap["format.bold"]).toBe("Ctrl+B");
  });

  it.each(["{broken", "[]", '"text"', "null"])("refuses %j", (text) => {
    expect(() => keymap_from_import(text)).toThrow();
  });

  it("exports the documented document and reads it back", () => {
    const keymap = { ...default_keymap(), "app.search": "Ctrl+P" };
    const text = keymap_export_text(keymap, new Date("2024-05-01T08:00:00Z"));
    const document = JSON.parse(text) as Record<string, unknown>;
    expect(Object.keys(document)).toEqual([
      "schema",
      "version",
      "exportedAt",
      "overrides",
      "keybindings",
    ]);
    expect(document.schema).toBe("quirlo-keybindings-v1");
    expect(document.version).toBe("0.3.0");
    expect(document.exportedAt).toBe("2024-05-01T08:00:00.000Z");
    expect(document.overrides).toEqual({ "app.search": "Ctrl+P" });
    expect(text).toContain('\n  "schema"');
    expect(keymap_from_import(text)).toEqual(keymap);
  });
});
