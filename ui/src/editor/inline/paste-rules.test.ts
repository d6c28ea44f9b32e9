import { describe, expect, it } from "vitest";
import { html_looks_structured, is_block_markdown, single_web_address } from "./paste-rules";

describe("html_looks_structured", () => {
  it.each([
    ["", false],
    ["<span>one line</span>", false],
    ["<p>one</p>", false],
    ["<p>one</p><p>two</p>", true],
    ["<div>a</div><div>b</div>", true],
    ["<h2>Title</h2>", true],
    ['<img src="x">', true],
    ["<ul><li>a</li></ul>", true],
    ["<HR>", true],
    ['<div style="white-space: pre;"><div>line 1</div><div>line 2</div></div>', false],
    ['<div class="monaco-editor"><pre>code</pre></div>', false],
    ['<div data-vscode="1"><table><tr><td>a</td></tr></table></div>', true],
  ])("%j", (html, structured) => {
    expect(html_looks_structured(html)).toBe(structured);
  });
});

describe("is_block_markdown", () => {
  it.each([
    ["plain words", false],
    ["**bold** words", false],
    ["a\nb", true],
    ["# T", true],
    ["#### T", false],
    ["> q", true],
    ["- a", true],
    ["* a", true],
    ["12. a", true],
    ["![x](y)", true],
    ["```js", true],
    ["| a |", true],
  ])("%j", (markdown, block) => {
    expect(is_block_markdown(markdown)).toBe(block);
  });
});

describe("single_web_address", () => {
  it.each([
    ["  https://example.com/a?b=1#c \n", "https://example.com/a?b=1#c"],
    ["http://x", "http://x"],
    ["https://a.com b", null],
    ['https://a.com/"x', null],
    ["https://a.com/<x>", null],
    ["ftp://a.com", null],
    ["see https://a.com", null],
    ["https://", null],
  ])("%j", (text, address) => {
    expect(single_web_address(text)).toBe(address);
  });
});
