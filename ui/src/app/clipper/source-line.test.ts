import { describe, expect, it } from "vitest";
import { source_line } from "./use-clipper";

const article = { title: "t", html: "", byline: "", siteName: "" };
const day = new Date(2026, 0, 5, 23, 59);

describe("the source line of a clipped page", () => {
  it.each([
    [
      { siteName: "Loop [News]", byline: "Ann" },
      "https://a.org/x",
      "> 来源：[Loop News](https://a.org/x) · Ann · 剪藏于 2026-01-05",
    ],
    [{}, "https://a.org/[x]", "> 来源：[https://a.org/x](https://a.org/[x]) · 剪藏于 2026-01-05"],
    [
      { siteName: "Wiki" },
      "https://w.org/A_(b)",
      "> 来源：[Wiki](https://w.org/A_%28b%29) · 剪藏于 2026-01-05",
    ],
  ])("%j at %s", (parts, url, line) => {
    expect(source_line({ ...article, ...parts }, url, day)).toBe(line);
  });
});
