import { describe, expect, it } from "vitest";
import { find_action } from "./catalogue";
import type { KeyInput } from "./combination";
import { default_keymap } from "./keymap";
import { record_key, resolve_conflict } from "./recording";
import type { ShortcutAction } from "./types";

function action(id: string): ShortcutAction {
  const found = find_action(id);
  if (found === undefined) throw new Error(`no action ${id}`);
  return found;
}

function press(event: Partial<KeyInput> & Pick<KeyInput, "key">): KeyInput {
  return { code: "", ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...event };
}

const CTRL_K = press({ key: "k", code: "KeyK", ctrlKey: true });

describe("record_key", () => {
  it.each<[string, string, KeyInput, string]>([
    ["Escape stops", "format.bold", press({ key: "Escape", code: "Escape" }), "stop"],
    ["Shift+A waits", "app.search", press({ key: "A", code: "KeyA", shiftKey: true }), "wait"],
    ["lone Control waits", "app.search", press({ key: "Control", ctrlKey: true }), "wait"],
    ["plain Enter waits", "text.save", press({ key: "Enter", code: "Enter" }), "wait"],
    [
      "Ctrl+Backspace is a combination",
      "format.bold",
      press({ key: "Backspace", code: "Backspace", ctrlKey: true }),
      "bound",
    ],
  ])("%s", (_, id, event, kind) => {
    expect(record_key(default_keymap(), action(id), event).kind).toBe(kind);
  });

  it.each(["Backspace", "Delete"])("%s without modifiers unbinds", (key) => {
    const result = record_key(default_keymap(), action("format.bold"), press({ key, code: key }));
    expect(result.kind === "unbind" && result.keymap["format.bold"]).toBe("");
  });

  it("binds F5 alone", () => {
    const result = record_key(
      default_keymap(),
      action("app.graph"),
      press({ key: "F5", code: "F5" }),
    );
    expect(result).toMatchObject({ kind: "bound", combination: "F5" });
    expect(result.kind === "bound" && result.keymap["app.graph"]).toBe("F5");
  });

  it("binds a plain Shift+Enter only for text actions", () => {
    const event = press({ key: "Enter", code: "Enter", shiftKey: true });
    const keymap = { ...default_keymap(), "text.insertLineBelow": "" };
    expect(record_key(keymap, action("text.insertLineAbove"), event)).toMatchObject({
      kind: "bound",
      combination: "Shift+Enter",
    });
    expect(record_key(keymap, action("app.search"), event).kind).toBe("wait");
  });

  it("reports a conflict within the family, ignoring case", () => {
    const keymap = { ...default_keymap(), "app.search": "ctrl+k" };
    const result = record_key(keymap, action("format.bold"), CTRL_K);
    expect(result.kind).toBe("conflict");
    expect(result.kind === "conflict" && result.conflicts.map((entry) => entry.id)).toEqual([
      "app.search",
    ]);
  });

  it("does not let text actions conflict with the others", () => {
    const result = record_key(default_keymap(), action("text.duplicateLine"), CTRL_K);
    expect(result.kind).toBe("bound");
  });

  it("does not count the target itself as a conflict", () => {
    expect(record_key(default_keymap(), action("app.search"), CTRL_K).kind).toBe("bound");
  });
});

describe("resolve_conflict", () => {
  it("swap gives the first conflicting action the target's previous combination", () => {
    const keymap = resolve_conflict(default_keymap(), action("format.bold"), "Ctrl+K", "swap");
    expect(keymap["format.bold"]).toBe("Ctrl+K");
    expect(keymap["app.search"]).toBe("Ctrl+B");
  });

  it("override unbinds every conflicting action", () => {
    const start = { ...default_keymap(), "app.graph": "Ctrl+K" };
    const keymap = resolve_conflict(start, action("format.bold"), "Ctrl+K", "override");
    expect(keymap["format.bold"]).toBe("Ctrl+K");
    expect(keymap["app.search"]).toBe("");
    expect(keymap["app.graph"]).toBe("");
  });

  it("swap unbinds the conflicting actions after the first", () => {
    const start = { ...default_keymap(), "app.graph": "Ctrl+K" };
    const keymap = resolve_conflict(start, action("format.bold"), "Ctrl+K", "swap");
    expect(keymap["app.search"]).toBe("Ctrl+B");
    expect(keymap["app.graph"]).toBe("");
  });
});
