// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { html_clipboard_to_markdown } from "./index";

describe("html_clipboard_to_markdown", () => {
  it.each([
    ["<h1><strong>Title</strong></h1><h5>Small</h5>", "# Title\n\n### Small"],
    ["lead <b>bold</b><p>para  one</p>tail", "lead **bold**\n\npara one\n\ntail"],
    [
      '<i> it </i><span style="font-weight: 700; font-style: italic">both</span><b style="font-weight:normal">plain</b><del>x</del><mark>m</mark>',
      "*it* ***both***plain~~x~~==m==",
    ],
    ["<p>a_b *c* [d] `e` \\</p>", "a\\_b \\*c\\* \\[d\\] \\`e\\` \\\\"],
    ["<p>x<br>y <code>a`b</code> <code>c</code></p>", "x\ny ``a`b`` `c`"],
    [
      '<ul><li>one<ul><li>two</li></ul></li><li><p>three</p><p>four</p></li></ul><ol start="3"><li>c</li><li>d</li></ol>',
      "- one\n  - two\n- three four\n\n3. c\n4. d",
    ],
    [
      '<ul><li><input type="checkbox" checked> done</li><li data-checked="false">open</li><li>☐ box</li><li>✅ yes</li></ul>',
      "- [x] done\n- [ ] open\n- [ ] box\n- [x] yes",
    ],
    ["<blockquote><p>one</p><p>two</p></blockquote>", "> one\n>\n> two"],
    [
      '<pre class="lang-js"><code>let a = 1;\n</code></pre><pre><code class="language-md">```x```</code></pre>',
      "```js\nlet a = 1;\n```\n\n~~~md\n```x```\n~~~",
    ],
    [
      "<table><tr><th>a|b</th><th>c<br>d</th></tr><tr><td>1</td></tr><tr><td><table><tr><td>in</td></tr></table></td><td>2</td><td>3</td></tr></table>",
      "| a\\|b | c d |  |\n| --- | --- | --- |\n| 1 |  |  |\n| in | 2 | 3 |",
    ],
    ["<hr><img alt='a [b]' src='/i.png'><img>", "---\n\n![a b](/i.png)"],
    [
      '<a href="https://x.example">https://x.example</a> <a href="#top">top</a> <a href=" JavaScript:x">js</a><a href="https://y.example"></a> <a href="https://z.example">z</a>',
      "https://x.example top js [z](https://z.example)",
    ],
    ["<script>bad()</script><style>p{}</style><button>b</button><div>kept</div>", "kept"],
  ])("%j", (html, markdown) => {
    expect(html_clipboard_to_markdown(html)).toBe(markdown);
  });

  it("reads only the fragment and resolves addresses against the source page", () => {
    const html = [
      "Version:0.9",
      "SourceURL:https://site.example/docs/page.html",
      "<html><body><p>outside</p><!--StartFragment-->",
      '<p><a href="../other.html">other</a> <img src="img/a.png" alt="a"></p>',
      "<!--EndFragment--></body></html>",
    ].join("\n");
    expect(html_clipboard_to_markdown(html)).toBe(
      "[other](https://site.example/other.html) ![a](https://site.example/docs/img/a.png)",
    );
  });

  it("prefers the document's base address", () => {
    const html =
      '<html><head><base href="https://base.example/x/"></head><body><a href="y">y</a></body></html>';
    expect(html_clipboard_to_markdown(`SourceURL:https://other.example/\n${html}`)).toBe(
      "[y](https://base.example/x/y)",
    );
  });
});
