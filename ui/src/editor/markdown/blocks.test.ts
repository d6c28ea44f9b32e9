// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { blocks_from_markdown_text, page_markdown_from_blocks } from "./index";
import { in_order, test_block, test_page } from "./test-pages";

const pages = [
  test_page("p1", "Renamed plan", { icon: "🚀" }),
  test_page("p2", "Old", { isTrashed: true }),
];

/** Every block type, as the writer writes it. */
const CANONICAL = `# Project plan

## Tasks

### Details

Intro with **bold**, *italic*, ~~gone~~, ==marked==, \`code\` and [[Renamed plan]].

- [x] write the outline
- [ ] review

- loose item
- another

1. first
2. second

> a plain quote
> on two lines

> [!NOTE] 🚀 first
> second

<details>
<summary>More</summary>

hidden *text*
</details>

<details open>
<summary>Open</summary>


</details>

---

\`\`\`sql
SELECT 1;
\`\`\`

\`\`\`
plain text
\`\`\`

\`\`\`mermaid
graph TD
  A-->B
\`\`\`

$$
e = mc^2
$$

| Name | Score |
| :--- | ---: |
| Ann | a \\| b |

| a | b |
| --- | --- |
|  |  |

![Diagram](https://example.com/d.png)

[🔖 Docs](https://www.example.com/start)

@[embed](https://www.youtube.com/watch?v=abcdefg "Talk")

@[embed](https://example.com/page)

[↪ 块引用](quirlo://block/p1/b1)

[📎 my file.pdf](assets/files/my%20file.pdf)`;

describe("canonical document", () => {
  it("reads every block type and writes the same text back", () => {
    const blocks = blocks_from_markdown_text("page", CANONICAL, pages);
    expect(blocks.map((block) => block.blockType)).toEqual([
      ...["heading1", "heading2", "heading3", "paragraph", "todo", "todo", "bullet", "bullet"],
      ...["numbered", "numbered", "quote", "callout", "toggle", "toggle", "divider", "code"],
      ...["code", "mermaid", "math", "table", "table", "image", "bookmark", "embed", "embed"],
      ...["ref", "file"],
    ]);
    expect(blocks.map((block) => block.sortOrder)).toEqual(blocks.map((_block, index) => index));
    expect(page_markdown_from_blocks(blocks, pages)).toBe(CANONICAL);
  });

  it("keeps the props of widgets", () => {
    const blocks = blocks_from_markdown_text("page", CANONICAL, pages);
    const props = (type: string) => blocks.filter((block) => block.blockType === type);
    expect(props("code").map((block) => block.props.language)).toEqual(["sql", "plaintext"]);
    expect(props("table")[0]?.props).toMatchObject({
      headers: ["Name", "Score"],
      rows: [["Ann", "a | b"]],
      colAlignments: ["left", "right"],
    });
    expect(props("table")[1]?.props.colAlignments).toBeUndefined();
    expect(props("bookmark")[0]?.props).toMatchObject({
      bookmarkTitle: "Docs",
      bookmarkSite: "example.com",
    });
    expect(props("embed").map((block) => block.props)).toMatchObject([
      { embedProvider: "YouTube", caption: "Talk" },
      { embedProvider: "example.com", caption: "" },
    ]);
    expect(props("ref")[0]?.props).toEqual({ refPageId: "p1", refBlockId: "b1" });
    expect(props("file")[0]?.props).toEqual({
      fileName: "my file.pdf",
      filePath: "files/my file.pdf",
    });
    expect(props("paragraph")[0]?.content).toContain('data-page-id="p1"');
  });
});

describe("block writer", () => {
  it.each([
    [
      "bullets then a paragraph",
      [test_block("bullet", "a"), test_block("bullet", "b"), test_block("paragraph", "c")],
      "- a\n- b\n\nc",
    ],
    [
      "numbering restarts after a paragraph",
      [test_block("numbered", "a"), test_block("paragraph", "x"), test_block("numbered", "b")],
      "1. a\n\nx\n\n1. b",
    ],
    [
      "callout with an icon over two lines",
      [test_block("callout", "first<br>second", { calloutIcon: "🚀" })],
      "> [!NOTE] 🚀 first\n> second",
    ],
    ["empty callout keeps no trailing space", [test_block("callout", "", {})], "> [!NOTE] 💡"],
    [
      "collapsed toggle",
      [test_block("toggle", "", { collapsed: true, childrenText: " inside \n" })],
      "<details>\n<summary>折叠标题</summary>\n\ninside\n</details>",
    ],
    [
      "bar in a table cell, not in code",
      [test_block("table", "", { headers: ["a|b", "`c|d`"], rows: [] })],
      "| a\\|b | `c|d` |\n| --- | --- |\n|  |  |",
    ],
    [
      "table without headers, short row, line break",
      [test_block("table", "", { rows: [["x<br>y"]], colAlignments: ["center"] })],
      "| 列 1 | 列 2 | 列 3 |\n| :---: | :--- | :--- |\n| x<br/>y |  |  |",
    ],
    [
      "embed caption with double quotes",
      [test_block("embed", "", { url: "https://v.example/1", caption: 'say "hi"' })],
      "@[embed](https://v.example/1 \"say 'hi'\")",
    ],
    [
      "bookmark without title, file without name",
      [
        test_block("bookmark", "", { url: "https://x.example" }),
        test_block("file", "", { fileName: "[a]", filePath: "a b" }),
        test_block("file", "", {}),
      ],
      "[🔖 https://x.example](https://x.example)\n\n[📎 a](assets/a%20b)\n\n[📎 附件](assets/)",
    ],
    [
      "image from content, unknown type",
      [test_block("image", "pic.png", {}), test_block("subpage", "x")],
      "![](pic.png)\n\n",
    ],
  ])("%s", (_name, blocks, markdown) => {
    expect(page_markdown_from_blocks(in_order(blocks), pages)).toBe(markdown);
  });

  it("follows sortOrder, not the list order", () => {
    const blocks = [
      { ...test_block("paragraph", "second"), sortOrder: 1 },
      { ...test_block("paragraph", "first"), sortOrder: 0 },
    ];
    expect(page_markdown_from_blocks(blocks, [])).toBe("first\n\nsecond");
  });

  it("writes a page link with the page's current title", () => {
    const link = '<a href="#" data-page-id="p1" class="nb-wiki-link">📄 Old plan</a>';
    expect(page_markdown_from_blocks([test_block("paragraph", `see ${link}`)], pages)).toBe(
      "see [[Renamed plan]]",
    );
  });

  it("reads a link to a title holding marks back to its page, in text and in table cells", () => {
    const marked = [test_page("ab", "A|B 对比"), test_page("cs", "C# 入门")];
    const link = (id: string) => `<a href="#" data-page-id="${id}" class="nb-wiki-link">📄 x</a>`;
    const blocks = [
      test_block("paragraph", `${link("ab")} ${link("cs")}`),
      test_block("table", "", { headers: [link("ab")], rows: [[link("cs")]] }),
    ];
    const markdown = page_markdown_from_blocks(in_order(blocks), marked);
    const read = blocks_from_markdown_text("page", markdown, marked);
    const html = JSON.stringify(read.map((block) => [block.content, block.props]));
    expect(html.match(/data-page-id=\\"ab\\"/g)).toHaveLength(2);
    expect(html.match(/data-page-id=\\"cs\\"/g)).toHaveLength(2);
  });
});

describe("block reader", () => {
  const read = (markdown: string) =>
    blocks_from_markdown_text("page", markdown, pages).map((block) => [
      block.blockType,
      block.content,
      block.props,
    ]);

  it.each([
    ["#### Title", [["heading3", "Title", {}]]],
    [
      "1) a\n  * nested",
      [
        ["paragraph", "1) a", {}],
        ["bullet", "nested", {}],
      ],
    ],
    [
      "- [X] done\n+ [ ] open",
      [
        ["todo", "done", { checked: true }],
        ["todo", "open", { checked: false }],
      ],
    ],
    [
      "> [!tip] ⚠️ mind\n> more\n>\n> end",
      [["callout", "mind<br>more<br>end", { calloutIcon: "⚠️", color: "amber" }]],
    ],
    ["> [!WARNING]\n> body", [["callout", "body", { calloutIcon: "💡", color: "amber" }]]],
    ["> [!NOTE] 注意 text", [["callout", "注意 text", { calloutIcon: "💡", color: "amber" }]]],
    [
      "<details open><summary>T</summary>one\n\ntwo</details>",
      [["toggle", "T", { collapsed: false, childrenText: "one\n\ntwo" }]],
    ],
    [
      "```ts\n  indented\n\n```",
      [["code", "  indented\n", { language: "typescript", wordWrap: true }]],
    ],
    [
      "```\nsequenceDiagram\n  A->>B: hi\n```",
      [["mermaid", "sequenceDiagram\n  A->>B: hi", { mermaidView: "preview" }]],
    ],
    [
      "$$ a+b $$\n$$\nx\n",
      [
        ["math", "a+b", {}],
        ["math", "x\n", {}],
      ],
    ],
    ["| a | b |\n| a | b | c |", [["table", "", { headers: ["a", "b"], rows: [["a", "b"]] }]]],
    ["|x|", [["table", "", { headers: ["x"], rows: [[""]] }]]],
    [
      "[🎬 Clip](https://cdn.example/c.webm)",
      [
        [
          "embed",
          "",
          { url: "https://cdn.example/c.webm", embedProvider: "Video", caption: "Clip" },
        ],
      ],
    ],
    [
      "@[embed](ftp://x)",
      [["embed", "", { url: "ftp://x", embedProvider: "网页嵌入", caption: "" }]],
    ],
    ["[📎](x%zz.pdf)", [["file", "", { fileName: "附件", filePath: "x%zz.pdf" }]]],
    [
      "<b>x</b> [[Old]] [[renamed PLAN]]",
      [
        [
          "paragraph",
          expect.stringMatching(/^&lt;b&gt;x&lt;\/b&gt; \[\[Old\]\] <a href="#" data-page-id="p1"/),
          {},
        ],
      ],
    ],
  ])("%j", (markdown, blocks) => {
    expect(read(markdown)).toEqual(blocks);
  });

  it("reads a whole diagram without a fence as one diagram block", () => {
    expect(read("graph LR\n  A --> B\n")).toEqual([
      ["mermaid", "graph LR\n  A --> B", { mermaidView: "preview" }],
    ]);
    expect(read("graph LR\n# Title").map((block) => block[0])).toEqual(["paragraph", "heading1"]);
  });

  it("gives one empty paragraph for blank text and new ids for every block", () => {
    expect(read(" \n\n")).toEqual([["paragraph", "", {}]]);
    const [first, second] = blocks_from_markdown_text("page", "a\n\nb", []);
    expect(first?.id).not.toBe(second?.id);
    expect(first?.pageId).toBe("page");
    expect(second?.plainText).toBe("b");
  });
});
