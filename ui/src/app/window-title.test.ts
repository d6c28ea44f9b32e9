import { describe, expect, it } from "vitest";
import type { PageDetail } from "../lib/types";
import { window_title } from "./window-title";

const page = (title: string) => ({ page: { title } }) as PageDetail;

describe("window title", () => {
  it.each([
    [null, null, "栖页 (Quirlo)"],
    [null, page(""), "无标题 - 栖页 (Quirlo)"],
    [null, page("Plan"), "Plan - 栖页 (Quirlo)"],
    ["a.md", page("Plan"), "a.md - 栖页 (Quirlo)"],
    [null, page("欢迎使用 栖页 (Quirlo)"), "欢迎使用 栖页 (Quirlo)"],
  ])("%j, %j -> %j", (fileName, detail, title) =>
    expect(window_title(fileName, detail)).toBe(title),
  );
});
