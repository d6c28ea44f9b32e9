// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { ai_available, parse_ai_config } from "../../lib/ai-config";
import {
  ASSISTANT_ACTIONS,
  assistant_context,
  request_mode,
  request_prompt,
} from "./assistant-prompts";
import { tag_ranges } from "./tag-highlights";
import { toolbar_position } from "./toolbar-state";

describe("toolbar_position", () => {
  const rect = (left: number, top: number, width: number, height = 20) =>
    new DOMRect(left, top, width, height);
  it.each([
    [rect(400, 300, 100), 1200, { left: 327, top: 256 }],
    [rect(0, 300, 40), 1200, { left: 12, top: 256 }],
    [rect(1150, 300, 40), 1200, { left: 942, top: 256 }],
    [rect(400, 40, 100), 1200, { left: 327, top: 68 }],
  ])("%j in a window %i wide", (selection, width, expected) => {
    expect(toolbar_position(selection, width)).toEqual(expected);
  });
});

describe("assistant prompts", () => {
  const action = (id: string) => {
    const found = ASSISTANT_ACTIONS.find((item) => item.id === id);
    if (found === undefined) throw new Error(id);
    return { action: found };
  };

  it("puts each part on its own line with blank lines between", () => {
    expect(request_prompt(action("continue"), "S", "C")).toBe(
      "根据上下文，接着下面这段话往下写一到两段，风格保持一致。\n\n上下文：\nC\n\n要续写的段落：\nS",
    );
    expect(request_prompt(action("to-en"), "你好", "C")).toBe(
      "Translate into natural English. Output only the translation:\n\n你好",
    );
    expect(request_prompt({ instruction: "更口语" }, "S", "C")).toBe("更口语\n\nS");
  });

  it("appends for continue and summary, replaces for the rest and for instructions", () => {
    const appending = ASSISTANT_ACTIONS.filter(
      (item) => request_mode({ action: item }) === "append",
    );
    expect(appending.map((item) => item.id)).toEqual(["continue", "summary"]);
    expect(request_mode({ instruction: "x" })).toBe("replace");
  });

  it("keeps the last 2,000 characters of the block as context", () => {
    const text = `${"前".repeat(10)}${"😀".repeat(2000)}`;
    expect(assistant_context(text)).toBe("😀".repeat(2000));
    expect(assistant_context("short")).toBe("short");
  });
});

describe("AI configuration", () => {
  it.each([
    ['{"enabled":true,"model":"m","baseUrl":"u","apiKey":"k"}', true],
    ['{"enabled":true,"model":"  "}', false],
    ['{"enabled":"true","model":"m"}', false],
    [{ enabled: true, model: "m" }, true],
    ["not json", false],
    [null, false],
  ])("%j offers the assistant: %s", (value, offered) => {
    expect(ai_available(parse_ai_config(value))).toBe(offered);
  });
});

describe("tag_ranges", () => {
  it("covers each tag across text nodes of every editable", () => {
    const canvas = document.createElement("div");
    canvas.innerHTML =
      '<div contenteditable="true">see #ab<b>c</b>-/ and a#b</div>' +
      '<div contenteditable="true">#标签</div><div contenteditable="false">#no</div>';
    document.body.replaceChildren(canvas);
    expect(tag_ranges(canvas).map((range) => range.toString())).toEqual(["#abc", "#标签"]);
  });
});
