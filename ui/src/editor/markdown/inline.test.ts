// @vitest-environment happy-dom
import { beforeAll, describe, expect, it } from "vitest";
import { load_formula_renderer } from "../formula/render-formula";
import {
  inline_html_from_markdown,
  inline_markdown_from_html,
  upgrade_inline_markdown,
} from "./index";
import { escape_html } from "../inline/html-text";
import { test_page } from "./test-pages";

beforeAll(() => load_formula_renderer());

const pages = [
  test_page("p1", "  Plan  ", { icon: "lucide:star" }),
  test_page("p2", "Plan", { isTrashed: true }),
  test_page("db", "", { pageType: "database" }),
];
const PLAN_LINK = '<a href="#" data-page-id="p1" class="nb-wiki-link">📄 Plan</a>';
const WEB = 'class="nb-inline-link" target="_blank" rel="noopener noreferrer"';

describe("inline writer", () => {
  it.each([
    ["a\u200bb", "ab"],
    [
      "<b>b</b> <strong>s</strong> <i>i</i> <em>e</em> <s>s</s> <del>d</del> <strike>k</strike>",
      "**b** **s** *i* *e* ~~s~~ ~~d~~ ~~k~~",
    ],
    ['<mark class="nb-inline-highlight">m</mark> <u>u</u> <b></b><i> </i>', "==m== u"],
    ["<code>a &lt;b&gt;</code> <code>x`y</code>", "`a <b>` ``x`y``"],
    ["one<br>two<div>three</div><p>four</p>", "one\ntwothree\nfour"],
    ["&nbsp;&lt;&gt;&quot;&#39;&amp;lt;", "<>\"'&lt;"],
    [`${PLAN_LINK.replace("Plan", "Old")}`, "[[Plan]]"],
    [
      '<a href="#" data-page-id="gone">🗃️ Tasks</a> <a data-page-id="x"></a>',
      "[[Tasks]] [[无标题]]",
    ],
    ['<a href="#" data-page-id="db">🗃️ Old</a>', "[[无标题]]"],
    [
      '<a href="https://x.example/?a=1&amp;b=2" class="nb-inline-link"><b>go</b> <code>now</code></a>',
      "[go `now`](https://x.example/?a=1&b=2)",
    ],
    ['<a href="https://x.example"></a> <a>bare</a>', "[https://x.example](https://x.example) bare"],
    [
      'x <span class="nb-inline-math" data-latex="a&lt;b &amp; c"><span><span>drawn</span></span></span>!',
      "x $a<b & c$!",
    ],
  ])("%j", (html, markdown) => {
    expect(inline_markdown_from_html(html, pages)).toBe(markdown);
  });
});

describe("wiki links with a label or a heading", () => {
  const linked = [
    ...pages,
    test_page("folder", "导入笔记", { icon: "📁" }),
    test_page("note", "导入笔记", { icon: "📝" }),
  ];
  const link = (target: string, heading: string | null, text: string, id = "p1") =>
    `<a href="#" data-page-id="${id}" data-wiki-target="${target}"` +
    (heading === null ? "" : ` data-wiki-heading="${heading}"`) +
    ` class="nb-wiki-link">${text}</a>`;

  it.each([
    ["[[plan|the plan]]", link("plan", null, "📄 the plan")],
    ["[[ Plan # Goals ]]", link("Plan", "Goals", "📄 Plan")],
    ["[[Plan#Goals|g &amp;]]", link("Plan", "Goals", "📄 g &amp;amp;")],
    ["[[Missing|m]]", "[[Missing|m]]"],
    // A note wins over an import's folder page of the same title, labelled or not.
    ["[[导入笔记]]", '<a href="#" data-page-id="note" class="nb-wiki-link">📝 导入笔记</a>'],
    ["[[导入笔记|笔记]]", link("导入笔记", null, "📝 笔记", "note")],
  ])("%j reads as a link", (markdown, html) => {
    expect(inline_html_from_markdown(markdown, linked)).toBe(html);
  });

  it.each(["[[plan|the plan]]", "[[Plan#Goals]]", "[[Plan#Goals|g]]", "[[导入笔记|笔记]]"])(
    "%j is written back as typed",
    (markdown) => {
      const html = inline_html_from_markdown(markdown, linked);
      expect(inline_markdown_from_html(html, linked)).toBe(markdown);
      expect(upgrade_inline_markdown(markdown, linked)).toBe(html);
    },
  );

  it("names a page renamed after it was linked by its title now", () => {
    const html = inline_html_from_markdown("[[plan#Goals|the plan]] [[Plan]]", linked);
    const renamed = linked.map((page) => (page.id === "p1" ? { ...page, title: "Roadmap" } : page));
    expect(inline_markdown_from_html(html, renamed)).toBe("[[Roadmap#Goals|the plan]] [[Roadmap]]");
  });
});

describe("page links to titles holding marks", () => {
  const titled = [
    test_page("i41", "Issue #41"),
    test_page("i42", "Issue #42"),
    test_page("cs", "C# 入门"),
    test_page("ab", "A|B 对比"),
    test_page("id", "Getting started {#start}"),
    test_page("box", "Box<T> 与 Rc<T>"),
    test_page("dir", "C:\\dir"),
  ];
  const anchor = (page: { id: string; title: string }) =>
    `<a href="#" data-page-id="${page.id}" class="nb-wiki-link">📄 ${escape_html(page.title)}</a>`;

  it.each(titled.map((page) => [page.title, page]))("%j comes back to its page", (_t, page) => {
    const markdown = inline_markdown_from_html(anchor(page), titled);
    expect(inline_html_from_markdown(markdown, titled)).toContain(`data-page-id="${page.id}"`);
    // As an import stores it: the Markdown as text of the block's HTML.
    expect(upgrade_inline_markdown(escape_html(markdown), titled)).toContain(
      `data-page-id="${page.id}"`,
    );
  });

  it("a link typed to a title with a number reaches that title", () => {
    expect(inline_html_from_markdown("[[Issue #42]]", titled)).toContain('data-page-id="i42"');
    expect(inline_html_from_markdown("[[Issue #43]]", titled)).toBe("[[Issue #43]]");
  });
});

describe("inline reader", () => {
  it.each([
    ["`a<b` **`c`**", "<code>a&lt;b</code> <b><code>c</code></b>"],
    ["[[plan]] [[Missing]] [[a*b*]]", `${PLAN_LINK} [[Missing]] [[a*b*]]`],
    ["[[]]", "[[]]"],
    ["a<br>b<BR/>c\nd", "a<br>b<br>c<br>d"],
    [
      "==h== **b** *i* ~~s~~ **a*b**",
      '<mark class="nb-inline-highlight">h</mark> <b>b</b> <i>i</i> <s>s</s> **a*b**',
    ],
    [
      "[**bold** label](example.com/a)",
      `<a href="https://example.com/a" ${WEB}><b>bold</b> label</a>`,
    ],
    ["[a [b] (c)](<./x y.md>)", '<a href="./x%20y.md" class="nb-inline-link">a [b] (c)</a>'],
    [
      "[x](C:\\notes\\a.md)",
      '<a href="file:///C:/notes/a.md" class="nb-inline-link" data-local-file="true" title="点击在资源管理器中显示本地文件">x</a>',
    ],
    ["[x](javascript:alert(1)) [y]() ![i](a.png) [[z]](q)", "x [y]() ![i](a.png) [[z]](q)"],
    ["snake\\_case \\*x\\* `a\\_b`", "snake_case *x* <code>a\\_b</code>"],
    ["<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"],
    ["$5 and $6, $$x$$, $ y$", "$5 and $6, $$x$$, $ y$"],
  ])("%j", (markdown, html) => {
    expect(inline_html_from_markdown(markdown, pages)).toBe(html);
  });

  it("renders an inline formula and keeps its source", () => {
    const html = inline_html_from_markdown("area $\\pi r^2$ here", pages);
    expect(html).toMatch(
      /^area <span class="nb-inline-math" contenteditable="false" data-latex="\\pi r\^2">/,
    );
    expect(html).toContain("katex");
    expect(html.endsWith("</span> here")).toBe(true);
  });
});

describe("upgrade of stored HTML", () => {
  it.each([
    ["plain <b>text</b>", "plain <b>text</b>"],
    ["no marks <img src=x onerror=alert(1)>", "no marks "],
    ["**b** and 2 * 3 * 4 and *i*", "<b>b</b> and 2 * 3 * 4 and <i>i</i>"],
    [
      "<b>kept</b> **new** <code>**code**</code> `a &amp; b`",
      "<b>kept</b> <b>new</b> <code>**code**</code> <code>a &amp; b</code>",
    ],
    [
      '<a href="https://x.example">**x**</a> [y](https://y.example/?a=1&amp;b=2)',
      `<a href="https://x.example">**x**</a> <a href="https://y.example/?a=1&amp;b=2" ${WEB}>y</a>`,
    ],
    ["a&lt;br&gt;b&lt;br /&gt;c\nd [[PLAN]]", `a<br>b<br>c<br>d ${PLAN_LINK}`],
    [
      '<span class="nb-inline-math" data-latex="x"><span>*x*</span></span> ~~s~~',
      '<span class="nb-inline-math" data-latex="x"><span>*x*</span></span> <s>s</s>',
    ],
  ])("%j", (html, upgraded) => {
    expect(upgrade_inline_markdown(html, pages)).toBe(upgraded);
  });
});
