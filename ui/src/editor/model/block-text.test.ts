import { describe, expect, it } from "vitest";
import { default_block_props } from "./block-props";
import {
  compute_plain_text,
  html_to_text,
  is_blank_content,
  normalize_code_language,
  normalize_empty_html,
} from "./block-text";

describe("html_to_text", () => {
  it.each([
    ["a<br>b<br/>c<br />d", "a\nb\nc\nd"],
    ["<p>one</p><div>two</div>", "one\ntwo"],
    ["<b>bold</b>&nbsp;x\u200b", "bold x"],
    ["&lt;b&gt; &quot;q&quot; &#39;s&#39;", `<b> "q" 's'`],
    // Decoding "&amp;" last keeps an escaped entity as text.
    ["&amp;lt;", "&lt;"],
    ["  <i> </i>  ", ""],
  ])("%j", (html, text) => expect(html_to_text(html)).toBe(text));
});

describe("blank content", () => {
  it.each([
    ["", true],
    ["<br>", true],
    ["\u200b", true],
    ["x", false],
    ['<a href="#" data-page-id="p"></a>', false],
    ['<span data-latex="x"></span>', false],
  ])("%j blank: %s", (content, blank) => expect(is_blank_content(content)).toBe(blank));

  it.each([
    ["<br>", ""],
    ["<div><br></div>", ""],
    [" \u200b ", ""],
    ["a<br>", "a<br>"],
  ])("editable %j is stored as %j", (html, stored) =>
    expect(normalize_empty_html(html)).toBe(stored),
  );
});

describe("plain text of a block", () => {
  it.each([
    ["divider", "x", {}, ""],
    ["code", "<b>raw</b>", {}, "<b>raw</b>"],
    ["paragraph", "a &amp; <b>b</b>", {}, "a & b"],
    ["toggle", "Title", { childrenText: "  inside  " }, "Title\ninside"],
    ["toggle", "", { childrenText: "inside" }, "inside"],
    ["table", "", { headers: ["<b>h</b>", ""], rows: [["c1", "c2"]] }, "h c1 c2"],
    ["image", "", { caption: "cap", url: "data:image/png;base64,AA", ocrText: "ocr" }, "cap ocr"],
    ["image", "", { url: "https://x/y.png" }, "https://x/y.png"],
    ["file", "", { fileName: " a.pdf " }, "a.pdf"],
    ["bookmark", "", { bookmarkTitle: "T", url: "https://x" }, "T https://x"],
    ["embed", "", { embedProvider: "YouTube", caption: "c", url: "u" }, "YouTube c u"],
  ])("%s %j %j", (type, content, props, text) =>
    expect(compute_plain_text(type, content, props)).toBe(text),
  );
});

describe("code languages", () => {
  it.each([
    ["", "plaintext"],
    ["TS", "typescript"],
    ["c++", "cpp"],
    ["C#", "csharp"],
    ["plain text", "plaintext"],
    ["Objective C", "objectivec"],
    ["%%", "plaintext"],
  ])("%j -> %s", (given, normalized) => expect(normalize_code_language(given)).toBe(normalized));
});

describe("default props", () => {
  it.each([
    ["paragraph", { color: "default", checked: true }, {}],
    [
      "todo",
      { color: "red", dueAt: "2026-01-01T09:00", checked: 1 },
      { color: "red", checked: true },
    ],
    ["callout", { color: "default" }, { calloutIcon: "💡", color: "default" }],
    ["callout", {}, { calloutIcon: "💡", color: "amber" }],
    ["code", { language: "py" }, { language: "python", wordWrap: true }],
    ["code", {}, { language: "typescript", wordWrap: true }],
    ["divider", { color: "red" }, {}],
    ["image", { url: "u" }, { url: "u", caption: "", imageWidth: "full" }],
    ["ref", {}, { refPageId: "", refBlockId: "" }],
  ])("%s from %j", (type, merged, props) =>
    expect(default_block_props(type, merged)).toEqual(props),
  );

  it("gives a table three empty headers and two empty rows", () => {
    expect(default_block_props("table", {})).toEqual({
      headers: ["", "", ""],
      rows: [
        ["", "", ""],
        ["", "", ""],
      ],
    });
  });
});
