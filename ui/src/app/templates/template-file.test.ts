import { describe, expect, it } from "vitest";
import type { CustomTemplate } from "../../lib/commands/templates";
import { template_file_items, template_file_text, template_preview } from "./template-file";

function template(pageType: string, payload: CustomTemplate["payload"]): CustomTemplate {
  return {
    id: "t",
    title: "T",
    icon: "📄",
    description: "",
    pageType,
    payload,
    createdAt: "2025-01-01T00:00:00Z",
    updatedAt: "2025-01-02T00:00:00Z",
  };
}

describe("template files", () => {
  it("reads a bare list and an export file alike", () => {
    const one = template("doc", {});
    const exported = template_file_text([one], new Date("2025-03-01T10:00:00Z"));
    expect(JSON.parse(exported)).toEqual({
      schema: "quirlo-templates-v1",
      exportedAt: "2025-03-01T10:00:00.000Z",
      templates: [one],
    });
    expect(exported.split("\n")[1]).toBe('  "schema": "quirlo-templates-v1",');
    expect(template_file_items(exported)).toEqual([one]);
    expect(template_file_items("[1, 2]")).toEqual([1, 2]);
  });

  it.each([['{"templates": []}'], ["[]"], ['{"schema": "x"}'], ['"text"'], ['{"templates": 3}']])(
    "finds no templates in %s",
    (text) => expect(() => template_file_items(text)).toThrow("文件里没有模板"),
  );

  it("refuses text that is not JSON", () => {
    expect(() => template_file_items("not json")).toThrow();
  });
});

describe("template previews", () => {
  it.each([
    [
      template("database", { columns: [{ name: "名称" }, { name: "状态" }], rows: [{}, {}] }),
      ["列：名称、状态", "示例行：2 行"],
    ],
    [template("database", {}), ["列：（无）", "示例行：0 行"]],
    [template("doc", {}), ["（空白页面）"]],
    [
      template("doc", {
        blocks: [
          { plainText: "", content: "<b>粗</b> <img src=x onerror=alert(1)>" },
          { plainText: "  " },
          { plainText: " 第二 ", content: "<i>x</i>" },
        ],
      }),
      ["粗", "第二"],
    ],
    [
      template("doc", { blocks: Array.from({ length: 12 }, (_, i) => ({ plainText: `l${i}` })) }),
      ["l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7"],
    ],
  ])("previews %#", (given, lines) => expect(template_preview(given)).toEqual(lines));
});
