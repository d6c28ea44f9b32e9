import { describe, expect, it } from "vitest";
import { build_lookup, translate_with } from "./translate";
import { resolve_ui_language } from "./language";

const LOOKUP = build_lookup({
  保存: "Save",
  今天: "Today",
  "已删除 {0} 个页面": "Deleted {0} pages",
  "把「{0}」移到「{1}」": "Moved “{1}” ← “{0}”",
  "状态：{0}": "Status: {0}",
  "{0}：{1}": "{0}: {1}",
  "{0}：{1} 字": "{0}: {1} words",
  "第 {0} 行": "Line {0}",
});

describe("translate_with", () => {
  it.each([
    ["exact", "保存", "Save"],
    ["white space kept around", "  保存  ", "  Save  "],
    ["line breaks kept around", "\n保存\t", "\nSave\t"],
    ["placeholder", "已删除 12 个页面", "Deleted 12 pages"],
    ["placeholders in the other order", "把「甲」移到「乙」", "Moved “乙” ← “甲”"],
    ["a captured Chinese text with an entry", "状态：今天", "Status: Today"],
    ["a captured Chinese text without one stays", "状态：明天", "Status: 明天"],
    ["captured texts keep their own spaces", "状态： 今天 ", "Status:  Today "],
    ["the longer pattern wins", "周一：300 字", "周一: 300 words"],
    ["a placeholder takes line breaks", "第 1\n2 行", "Line 1\n2"],
    ["no entry", "未知文字", "未知文字"],
    ["not Chinese", "Save", "Save"],
    ["empty", "", ""],
  ])("%s", (_, text, english) => {
    expect(translate_with(LOOKUP, text)).toBe(english);
  });

  it("looks a captured text up one level only", () => {
    const lookup = build_lookup({ "甲{0}": "A{0}", "乙{0}": "B{0}", 丙: "C" });
    expect(translate_with(lookup, "甲乙丙")).toBe("AB丙");
  });

  it("passes over a pass-through pattern that translates nothing", () => {
    const lookup = build_lookup({
      "{0} ({1})": "{0} ({1})",
      "打开{0}": "Open {0}",
      "目录 (backups)": "Backups folder",
      目录: "Folder",
    });
    expect(translate_with(lookup, "打开目录 (backups)")).toBe("Open Backups folder");
    expect(translate_with(lookup, "目录 (2)")).toBe("Folder (2)");
  });

  it("escapes the literal parts of a key", () => {
    const lookup = build_lookup({ "共 {0} 项 (.*)": "{0} items (.*)" });
    expect(translate_with(lookup, "共 3 项 (.*)")).toBe("3 items (.*)");
    expect(translate_with(lookup, "共 3 项 (xx)")).toBe("共 3 项 (xx)");
  });
});

describe("resolve_ui_language", () => {
  it.each([
    ["zh", "en-US", "zh"],
    ["en", "zh-CN", "en"],
    ["system", "zh-TW", "zh"],
    ["system", "ZH-hk", "zh"],
    ["system", "en-GB", "en"],
    ["system", "ja", "en"],
    ["system", "", "zh"],
  ] as const)("%s with a browser in %j", (preference, browser, language) => {
    expect(resolve_ui_language(preference, browser)).toBe(language);
  });
});
