// @vitest-environment happy-dom
import { block_with } from "../model/test-blocks";
import { describe, expect, it, vi } from "vitest";
import type { Block } from "../../lib/types";
import { paste_into_rich_text, paste_into_table_cell, type PasteEvent } from "./paste";

interface Clipboard {
  text?: string;
  html?: string;
  files?: File[];
}

function paste_event({ text = "", html = "", files = [] }: Clipboard) {
  const event = {
    clipboardData: {
      getData: (type: string) => (type === "text/plain" ? text : type === "text/html" ? html : ""),
      items: files.map((file) => ({ kind: "file", type: file.type, getAsFile: () => file })),
      files,
    },
    defaultPrevented: false,
    preventDefault() {
      event.defaultPrevented = true;
    },
  };
  return event;
}

function block(type: string, content: string): Block {
  return block_with({ id: "b1", pageId: "p1", blockType: type, content, plainText: "" });
}

function paste(clipboard: Clipboard, content = "", type = "paragraph", smart = true) {
  const editable = document.createElement("div");
  editable.innerHTML = content;
  document.body.replaceChildren(editable);
  const range = document.createRange();
  range.selectNodeContents(editable);
  range.collapse(false);
  document.getSelection()?.removeAllRanges();
  document.getSelection()?.addRange(range);
  const callbacks = {
    onPasteImageFile: vi.fn(),
    onPasteAttachmentFile: vi.fn(),
    onSmartMarkdownPaste: vi.fn(),
    onMarkdownConvert: vi.fn(),
  };
  const onOfferUrl = vi.fn();
  const event = paste_event(clipboard);
  paste_into_rich_text(event as unknown as PasteEvent, {
    block: block(type, content),
    editable,
    preferences: { smartMarkdownPaste: smart },
    pages: [],
    callbacks,
    onOfferUrl,
  });
  return { ...callbacks, onOfferUrl, html: editable.innerHTML, taken: event.defaultPrevented };
}

const image = new File(["x"], "shot.png", { type: "image/png" });
const pdf = new File(["x"], "a.pdf", { type: "application/pdf" });

describe("paste_into_rich_text", () => {
  it("hands image and other files to the editor, replacing only a blank block", () => {
    const blank = paste({ files: [pdf, image], text: "ignored" });
    expect(blank.onPasteImageFile).toHaveBeenCalledWith("b1", image, true);
    expect(blank.taken).toBe(true);
    const filled = paste({ files: [pdf] }, "text");
    expect(filled.onPasteAttachmentFile).toHaveBeenCalledWith("b1", pdf, false);
  });

  it("turns structured HTML into Markdown blocks when smart paste is on", () => {
    const html = "<h2>Title</h2><ul><li>one</li></ul>";
    const smart = paste({ html, text: "Title one" });
    expect(smart.onSmartMarkdownPaste).toHaveBeenCalledWith("b1", "## Title\n\n- one");
    const plain = paste({ html, text: "Title one" }, "", "paragraph", false);
    expect(plain.onSmartMarkdownPaste).not.toHaveBeenCalled();
    expect(plain.html).toBe("Title one");
  });

  it("sanitises hostile HTML: its text form is pasted as text, HTML alone loses scripts and images", () => {
    const html =
      '<p>a</p><p><img src=x onerror="alert(1)"><script>alert(2)</script><a href="javascript:alert(3)">l</a></p>';
    const withText = paste({ html: "<b onclick=x>b</b>", text: "<script>alert(1)</script>" });
    expect(withText.html).toBe("&lt;script&gt;alert(1)&lt;/script&gt;");
    const htmlOnly = paste(
      {
        html: '<b onclick="x()">b</b><img src=x><a href="javascript:alert(3)">l</a>',
      },
      "",
      "paragraph",
      false,
    );
    expect(htmlOnly.html).toBe("<b>b</b><a>l</a>");
    expect(htmlOnly.taken).toBe(true);
    expect(paste({ html }).onSmartMarkdownPaste).toHaveBeenCalledWith(
      "b1",
      expect.not.stringMatching(/javascript|alert\(1\)|script/),
    );
  });

  it("turns a block reference into a reference block, or a Markdown line after a filled block", () => {
    const empty = paste({ text: " quirlo://block/p9/b9 " });
    expect(empty.onMarkdownConvert).toHaveBeenCalledWith("b1", "ref", "", {
      refPageId: "p9",
      refBlockId: "b9",
    });
    const filled = paste({ text: "quirlo://block/p9/b9" }, "text");
    expect(filled.onSmartMarkdownPaste).toHaveBeenCalledWith(
      "b1",
      "[↪ 块引用](quirlo://block/p9/b9)",
    );
    const heading = paste({ text: "quirlo://block/p9/b9" }, "", "heading1");
    expect(heading.onMarkdownConvert).not.toHaveBeenCalled();
  });

  it("inserts a single web address as a link and offers a card in an empty paragraph", () => {
    const link =
      '<a href="https://example.com/?a=1&amp;b=2" class="nb-inline-link" target="_blank" rel="noopener noreferrer">https://example.com/?a=1&amp;b=2</a>&nbsp;';
    const empty = paste({ text: "https://example.com/?a=1&b=2\n" });
    expect(empty.html).toBe(link);
    expect(empty.onOfferUrl).toHaveBeenCalledWith("https://example.com/?a=1&b=2");
    const filled = paste({ text: "https://example.com/?a=1&b=2" }, "see ");
    expect(filled.html).toBe(`see ${link}`);
    expect(filled.onOfferUrl).not.toHaveBeenCalled();
  });

  it("pastes Markdown text as blocks, other text escaped with line breaks and upgraded marks", () => {
    expect(paste({ text: "# Title\n\n- item" }).onSmartMarkdownPaste).toHaveBeenCalledWith(
      "b1",
      "# Title\n\n- item",
    );
    expect(paste({ text: "a **b** <x>\nc" }).html).toBe("a <b>b</b> &lt;x&gt;<br>c");
    expect(paste({ text: "a **b**" }, "", "paragraph", false).html).toBe("a **b**");
  });
});

describe("paste_into_table_cell", () => {
  it("inserts the plain text only, escaped, with inline Markdown upgraded", () => {
    const cell = document.createElement("div");
    document.body.replaceChildren(cell);
    const event = paste_event({ text: "**x** <y>\nz", html: "<table><tr><td>t</td></tr></table>" });
    paste_into_table_cell(event as unknown as PasteEvent, cell, []);
    expect(cell.innerHTML).toBe("<b>x</b> &lt;y&gt;<br>z");
    expect(event.defaultPrevented).toBe(true);
  });
});
