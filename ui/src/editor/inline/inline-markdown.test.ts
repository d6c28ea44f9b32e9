// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { apply_inline_markdown_at_caret, match_inline_markdown } from "./inline-markdown";

describe("match_inline_markdown", () => {
  it.each([
    ["say `x` ", null],
    ["say `code`", { kind: "code", start: 4, text: "code" }],
    ["``code`", null],
    ["**bold**", { kind: "bold", start: 0, text: "bold" }],
    ["***bold**", null],
    ["** bold**", null],
    ["a *it*", { kind: "italic", start: 2, text: "it" }],
    ["**it*", null],
    ["~~gone~~", { kind: "strike", start: 0, text: "gone" }],
    ["==hi==", { kind: "highlight", start: 0, text: "hi" }],
    ["===hi==", null],
    ["$x^2$", { kind: "formula", start: 0, latex: "x^2" }],
    ["$$x$", null],
    ["$ x$", null],
    [
      "see [site](example.com)",
      { kind: "link", start: 4, label: "site", href: "https://example.com" },
    ],
    ["[doc](readme)", { kind: "link", start: 0, label: "doc", href: "readme" }],
    [
      "[a [b] c](https://x.org/a_(b))",
      { kind: "link", start: 0, label: "a [b] c", href: "https://x.org/a_(b)" },
    ],
    ["![img](https://x.org/a.png)", null],
    ["[[page](x)", null],
    ["[bad](javascript:alert(1))", null],
    ["[a\nb](x)", null],
  ])("%j", (before, expected) => {
    expect(match_inline_markdown(before)).toEqual(expected);
  });
});

function typed(html: string, render = (latex: string): string | null => `<b>${latex}</b>`) {
  const editable = document.createElement("div");
  editable.contentEditable = "true";
  editable.innerHTML = html;
  document.body.replaceChildren(editable);
  // The caret sits at the end of the last text node.
  let text: Node = editable;
  while (text.lastChild !== null) text = text.lastChild;
  const range = document.createRange();
  range.setStart(text, text.textContent?.length ?? 0);
  range.collapse(true);
  document.getSelection()?.removeAllRanges();
  document.getSelection()?.addRange(range);
  const changed = apply_inline_markdown_at_caret(editable, render);
  return { changed, html: editable.innerHTML };
}

describe("apply_inline_markdown_at_caret", () => {
  it.each([
    ["make **bold**", "make <b>bold</b>\u200b"],
    ["==hi==", '<mark class="nb-inline-highlight">hi</mark>\u200b'],
    [
      "go [`api`](example.com/x)",
      'go <a href="https://example.com/x" class="nb-inline-link" target="_blank" rel="noopener noreferrer"><code>api</code></a>\u200b',
    ],
    [
      "[f](C:\\a.txt)",
      '<a href="file:///C:/a.txt" class="nb-inline-link" data-local-file="true" title="点击在资源管理器中显示本地文件">f</a>\u200b',
    ],
    ["<b>bold **star**</b>", "<b>bold star\u200b</b>"],
    ["<i>*it*</i>", "<i>it\u200b</i>"],
    [
      "$x$ and $y$",
      '$x$ and <span class="nb-inline-math" contenteditable="false" data-latex="y"><b>y</b></span>\u200b',
    ],
  ])("%j", (html, expected) => {
    expect(typed(html)).toEqual({ changed: true, html: expected });
  });

  it("keeps the formula source as text when rendering fails or throws", () => {
    const failing = () => null;
    const throwing = (): string => {
      throw new Error("bad");
    };
    const expected =
      '<span class="nb-inline-math" contenteditable="false" data-latex="\\x">\\x</span>\u200b';
    expect(typed("$\\x$", failing).html).toBe(expected);
    expect(typed("$\\x$", throwing).html).toBe(expected);
  });

  it.each([["<code>**a**</code>"], ['<a href="x">**a**</a>'], ["**"]])(
    "leaves %j alone",
    (html) => {
      expect(typed(html)).toEqual({ changed: false, html });
    },
  );
});
