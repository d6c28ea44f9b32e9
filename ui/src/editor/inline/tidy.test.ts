// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { tidy_inline_html } from "./tidy";

describe("tidy_inline_html", () => {
  it.each([
    ['abc<a href="https://x.test/"></a>', "abc"],
    ["<b><i></i></b>text", "text"],
    ["<b>bold</b>\u200b tail", "<b>bold</b> tail"],
    ["\u200b", ""],
    ["<b>\u200b</b>x", "x"],
    ['<a href="https://x.test/">x.test</a>', '<a href="https://x.test/">x.test</a>'],
    ["one<br>two", "one<br>two"],
    ["<b><br></b>", "<b><br></b>"],
    [
      '<span class="nb-inline-math" data-latex="x"></span>',
      '<span class="nb-inline-math" data-latex="x"></span>',
    ],
    ['<a data-page-id="p1"></a>', '<a data-page-id="p1"></a>'],
    ["<div></div>plain", "<div></div>plain"],
    ["a &amp; b", "a &amp; b"],
  ])("%j becomes %j", (html, tidy) => {
    expect(tidy_inline_html(html)).toBe(tidy);
  });
});
