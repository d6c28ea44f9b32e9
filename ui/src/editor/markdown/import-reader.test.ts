import { describe, expect, it } from "vitest";
import {
  clean_import_title,
  image_table,
  import_inline_markdown,
  import_markdown_to_blocks,
} from "./index";

const read = (markdown: string) =>
  import_markdown_to_blocks("page", markdown).map((block) => [
    block.blockType,
    block.content,
    block.props,
  ]);

describe("import reader", () => {
  it.each([
    [
      "\uFEFF# T\r\n#### four\r\n##x",
      [
        ["heading1", "T", {}],
        ["paragraph", "#### four", {}],
        ["paragraph", "##x", {}],
      ],
    ],
    [
      "```JS\n  keep\n\n```\nafter",
      [
        ["code", "  keep\n", { language: "javascript", wordWrap: true }],
        ["paragraph", "after", {}],
      ],
    ],
    ["```\n%% note\nGRAPH TD\n```", [["mermaid", "%% note\nGRAPH TD", { mermaidView: "preview" }]]],
    ["```Mermaid\nx", [["mermaid", "x", { mermaidView: "preview" }]]],
    [
      "$$x$$\n$$ a\nb\nc $$",
      [
        ["math", "x", {}],
        ["math", "a\nb\nc", {}],
      ],
    ],
    [
      "- [x] done\n+ [ ] plus\n1. n\n> q\n> r\n***",
      [
        ["todo", "done", { checked: true }],
        ["bullet", "[ ] plus", {}],
        ["numbered", "n", {}],
        ["quote", "q", {}],
        ["quote", "r", {}],
        ["divider", "", {}],
      ],
    ],
    ["> [!NOTE] not a callout", [["quote", "[!NOTE] not a callout", {}]]],
    [
      "| a | b \\| c |\n|:-:| -: |\n| `x|y` |",
      [
        [
          "table",
          "",
          {
            headers: ["a", "b | c"],
            rows: [["<code>x|y</code>"]],
            colAlignments: ["center", "right"],
          },
        ],
      ],
    ],
    ["|a|\n|b|", [["table", "", { headers: ["a"], rows: [["b"]] }]]],
    ["|a|\n|-|", [["table", "", { headers: ["a"], rows: [], colAlignments: ["left"] }]]],
    [
      "![cap](https://x/a.png)",
      [["image", "cap", { url: "https://x/a.png", caption: "cap", imageWidth: "full" }]],
    ],
    ["", [["paragraph", "", {}]]],
  ])("%j", (markdown, blocks) => {
    expect(read(markdown)).toEqual(blocks);
  });

  it("numbers the blocks and computes their plain text", () => {
    const blocks = import_markdown_to_blocks("page", "a **b**\n\n| x | y |\n| 1 | 2 |");
    expect(blocks.map((block) => [block.sortOrder, block.plainText])).toEqual([
      [0, "a b"],
      [1, "x y 1 2"],
    ]);
  });

  it("resolves imported images beside the file", () => {
    const images = image_table(
      new Map([
        ["notes/img/a b.png", "data:image/png;base64,AA"],
        ["notes/pics 0123456789abcdef0123456789abcdef/c.png", "data:image/png;base64,CC"],
      ]),
    );
    const source = { folder: "notes/sub", images };
    const urls = (markdown: string) =>
      import_markdown_to_blocks("page", markdown, source).map((block) => block.props.url);
    expect(
      urls(
        [
          "![](../img/a%20b.png?x=1#y)",
          "![](./../IMG/A B.png)",
          "![](../pics/c.png)",
          "![](missing.png)",
          "![](https://x/a.png)",
        ].join("\n"),
      ),
    ).toEqual([
      "data:image/png;base64,AA",
      "data:image/png;base64,AA",
      "data:image/png;base64,CC",
      "missing.png",
      "https://x/a.png",
    ]);
  });
});

describe("import_inline_markdown", () => {
  const WEB = 'class="nb-inline-link" target="_blank" rel="noopener noreferrer"';
  it.each([
    ["a < b & `c<d`", "a &lt; b &amp; <code>c&lt;d</code>"],
    ["x<br/>y &lt;br&gt;", "x<br>y &amp;lt;br&amp;gt;"],
    ["**b** *i* ~~s~~ ==m== [[p]] $x$", "<b>b</b> <i>i</i> <s>s</s> <mark>m</mark> [[p]] $x$"],
    [
      "[**l**](https://x.example/?a=1&b=2)",
      `<a href="https://x.example/?a=1&amp;b=2" ${WEB}><b>l</b></a>`,
    ],
    [
      "[f](file:///C:/a b.md) [m](mailto:a@b.c)",
      `<a href="file:///C:/a%20b.md" ${WEB}>f</a> <a href="mailto:a@b.c" ${WEB}>m</a>`,
    ],
    [
      "[n](../notes/a b.md)",
      '<a href="../notes/a%20b.md" class="nb-inline-link" data-md-rel-href="../notes/a%20b.md">n</a>',
    ],
    [
      "[x](javascript:alert(1)) [y](data:text/html,z) ![i](a.png)",
      "[x](javascript:alert(1)) [y](data:text/html,z) ![i](a.png)",
    ],
    ['[q](a"onmouseover="x)', '<a href="a&quot;onmouseover=&quot;x" class'],
  ])("%j", (markdown, html) => {
    expect(import_inline_markdown(markdown)).toContain(html);
  });
});

describe("clean_import_title", () => {
  it.each([
    ["  Notes 0123456789abcdef0123456789abcdef ", "Notes"],
    ["Table 12345678-1234-1234-1234-123456789abc_all", "Table"],
    ["0123456789abcdef0123456789abcdef", "无标题"],
    ["", "无标题"],
    ["Plain", "Plain"],
  ])("%j", (text, title) => {
    expect(clean_import_title(text)).toBe(title);
  });
});
