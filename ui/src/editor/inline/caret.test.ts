// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { insert_html_at_caret } from "./caret";
import { apply_link_address } from "./link-apply";

/** An editable with `html`; "|" marks the caret, or "{" and "}" a selection, inside text. */
function editable_with_caret(html: string) {
  const editable = document.createElement("div");
  editable.innerHTML = html.replace(/[|{}]/g, "\u0001");
  document.body.replaceChildren(editable);
  const marks: [Text, number][] = [];
  const walker = document.createTreeWalker(editable, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    let index = node.data.indexOf("\u0001");
    while (index >= 0) {
      node.deleteData(index, 1);
      marks.push([node, index]);
      index = node.data.indexOf("\u0001");
    }
  }
  const range = document.createRange();
  const [start, end] = [marks[0], marks[1] ?? marks[0]];
  if (start === undefined || end === undefined) throw new Error("no caret");
  range.setStart(...start);
  range.setEnd(...end);
  document.getSelection()?.removeAllRanges();
  document.getSelection()?.addRange(range);
  const inputs = vi.fn();
  editable.addEventListener("input", inputs);
  return { editable, range, inputs };
}

describe("insert_html_at_caret", () => {
  it("replaces the selection with sanitised HTML and announces the change", () => {
    const { editable, inputs } = editable_with_caret("a{bc}d");
    insert_html_at_caret(editable, '<b>x</b><img src="y" onerror="z()">');
    expect(editable.innerHTML).toBe("a<b>x</b>d");
    expect(inputs).toHaveBeenCalledTimes(1);
  });

  it("appends when the caret is outside the editable", () => {
    const { editable } = editable_with_caret("ab|");
    document.getSelection()?.removeAllRanges();
    insert_html_at_caret(editable, "<i>c</i>");
    expect(editable.innerHTML).toBe("ab<i>c</i>");
  });
});

describe("apply_link_address", () => {
  it.each([
    [
      "a {word} b",
      "example.com",
      'a <a href="https://example.com" class="nb-inline-link" target="_blank" rel="noopener noreferrer">word</a> b',
    ],
    [
      "{f}",
      "D:\\x.txt",
      '<a href="file:///D:/x.txt" class="nb-inline-link" data-local-file="true" title="点击在资源管理器中显示本地文件">f</a>',
    ],
    [
      '<a href="file:///a" class="nb-inline-link" data-local-file="true" title="点击在资源管理器中显示本地文件">{x}</a>',
      "https://b.org",
      '<a href="https://b.org" class="nb-inline-link" target="_blank" rel="noopener noreferrer">x</a>',
    ],
    ['<a href="https://b.org" class="nb-inline-link">{x}</a>', "", "x"],
    ['<a href="https://b.org" class="nb-inline-link">{x}</a>', "javascript:alert(1)", "x"],
    ["{x}", "javascript:alert(1)", "x"],
  ])("%j with %j", (html, address, expected) => {
    const { editable, range, inputs } = editable_with_caret(html);
    apply_link_address(editable, range, address);
    expect(editable.innerHTML).toBe(expected);
    expect(inputs).toHaveBeenCalledTimes(1);
  });
});
