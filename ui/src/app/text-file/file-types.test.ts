import { describe, expect, it } from "vitest";
import { detect_indent, file_type_for } from "./file-types";

describe("file types", () => {
  it.each([
    ["main.TS", "ts"],
    ["Dockerfile", "sh"],
    ["Makefile", "sh"],
    ["prod.env", "sh"],
    [".editorconfig", "ini"],
    ["app.config", "markup"],
    ["view.vue", "markup"],
    ["data.jsonc", "json"],
    ["build.gradle", "java"],
    ["server.log", "log"],
    ["notes.txt", "plain"],
    ["README", "plain"],
    ["run.CMD", "bat"],
  ])("%s is %s", (name, id) => {
    expect(file_type_for(name).id).toBe(id);
  });
});

describe("indent detection", () => {
  it.each([
    ["\ta\n\tb\n  c", "\t"],
    ["  a\n  b\n    c", "  "],
    ["    a\n  b\n    c", "    "],
    ["a\nb", "    "],
    // A tab must outnumber both space kinds together.
    ["\ta\n  b\n    c", "    "],
  ])("%j gives %j", (text, unit) => {
    expect(detect_indent(text)).toBe(unit);
  });
});
