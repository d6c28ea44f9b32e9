// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import {
  block_reference_address,
  block_reference_markdown,
  parse_block_reference,
} from "./block-reference";
import { open_link_target } from "./open-link";
import { append_page_link, page_link_html } from "./page-link";

describe("open_link_target", () => {
  const openers = () => ({
    reveal: vi.fn(() => Promise.resolve()),
    open: vi.fn(() => Promise.resolve()),
  });

  it.each([
    ["file:///home/u/a%20b.md", "reveal", "/home/u/a b.md"],
    ["C:\\docs\\a.txt", "reveal", "C:\\docs\\a.txt"],
    ["https://example.com/x", "open", "https://example.com/x"],
    ["mailto:a@b.c", "open", "mailto:a@b.c"],
  ])("%j goes to %s", (href, opener, argument) => {
    const used = openers();
    expect(open_link_target(href, used)).toBe(true);
    expect(used[opener as "reveal" | "open"]).toHaveBeenCalledExactlyOnceWith(argument);
  });

  it.each([
    ["vscode://file/x"],
    ["tel:+123"],
    ["javascript:alert(1)"],
    ["notes/a.md"],
    ["#missing"],
  ])("drops %j", (href) => {
    const used = openers();
    expect(open_link_target(href, used)).toBe(false);
    expect(used.open).not.toHaveBeenCalled();
    expect(used.reveal).not.toHaveBeenCalled();
  });

  it("scrolls an in-page anchor into the centre", () => {
    const target = document.createElement("h2");
    target.id = "第二节";
    const scroll = vi.fn();
    target.scrollIntoView = scroll;
    document.body.replaceChildren(target);
    expect(open_link_target("#%E7%AC%AC%E4%BA%8C%E8%8A%82", openers())).toBe(true);
    expect(scroll).toHaveBeenCalledWith({ behavior: "smooth", block: "center" });
  });
});

describe("page links", () => {
  const page = { id: "p1", title: "<Plan> & co", icon: "", pageType: "document" };

  it.each([
    [page, '<a href="#" data-page-id="p1" class="nb-wiki-link">📄 &lt;Plan&gt; &amp; co</a>'],
    [
      { ...page, title: " ", icon: "lucide:star", pageType: "database" },
      '<a href="#" data-page-id="p1" class="nb-wiki-link">🗃️ 无标题</a>',
    ],
    [
      { ...page, title: "T", icon: "🚀" },
      '<a href="#" data-page-id="p1" class="nb-wiki-link">🚀 T</a>',
    ],
  ])("%j", (linked, html) => {
    expect(page_link_html(linked)).toBe(html);
  });

  it("appends after one space, or alone in empty content, followed by a no-break space", () => {
    const link = page_link_html({ ...page, title: "" }, "新页");
    expect(append_page_link("", { ...page, title: "" }, "新页")).toBe(`${link}\u00a0`);
    expect(append_page_link("text", { ...page, title: "" }, "新页")).toBe(`text ${link}\u00a0`);
  });
});

describe("block references", () => {
  it.each([
    ["quirlo://block/p1/b1", { pageId: "p1", blockId: "b1" }],
    ["  quirlo://block/p-1/b_2\n", { pageId: "p-1", blockId: "b_2" }],
    ["quirlo://block/p1/b1/x", null],
    ["quirlo://block/p 1/b1", null],
    ["see quirlo://block/p1/b1", null],
    ["quirlo://block/p1/", null],
  ])("%j", (text, reference) => {
    expect(parse_block_reference(text)).toEqual(reference);
  });

  it("formats the address and the Markdown line", () => {
    const reference = { pageId: "p1", blockId: "b1" };
    expect(block_reference_address(reference)).toBe("quirlo://block/p1/b1");
    expect(block_reference_markdown(reference)).toBe("[↪ 块引用](quirlo://block/p1/b1)");
  });
});
