// Writing inside a block: inline Markdown and chords format text, the selection toolbar links it,
// "[[" links another page, tags light up, and pasting sanitises HTML, turns block references,
// Markdown and single web addresses into what they stand for.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { create_page, tree_row, wait_until_saved } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  // Nothing may leave the machine (bookmark metadata, pasted images).
  await page.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.abort());
});
afterAll(async () => app.stop());

const rows = () => page.locator(".nb-page-view .nb-editor-block-row");
const editables = () => page.locator(".nb-page-view .nb-editor-editable");

function row_types(): Promise<string[]> {
  return rows().evaluateAll((elements) =>
    elements.map((element) => element.getAttribute("data-block-type") ?? ""),
  );
}

async function stored_blocks(pageId: string) {
  const detail = await invoke<{
    blocks: { blockType: string; content: string; props: Record<string, unknown> }[];
  }>(page, "get_page_detail", { id: pageId });
  return detail.blocks;
}

async function start_writing(title: string): Promise<string> {
  const id = await create_page(page, title);
  await editables().first().click();
  return id;
}

/** Pastes into the focused editable the way the browser would, with the given clipboard data. */
async function paste(data: Record<string, string>): Promise<void> {
  await page.evaluate((entries) => {
    const transfer = new DataTransfer();
    for (const [type, value] of Object.entries(entries)) transfer.setData(type, value);
    const event = new ClipboardEvent("paste", {
      clipboardData: transfer,
      bubbles: true,
      cancelable: true,
    });
    document.activeElement?.dispatchEvent(event);
  }, data);
}

describe("formatting", () => {
  it("turns typed marks into elements, and a third asterisk keeps them as text", async () => {
    const id = await start_writing("Marks inline");
    await page.keyboard.type("make **bold** and ***not** and [site](example.com) ok");
    const first = editables().first();
    await expect.poll(() => first.locator("b").textContent()).toBe("bold");
    expect(await first.locator("b").count()).toBe(1);
    expect(await first.locator("a.nb-inline-link").getAttribute("href")).toBe(
      "https://example.com",
    );
    await wait_until_saved(page);
    const [block] = await stored_blocks(id);
    expect(block?.content).toContain("<b>bold</b>");
    expect(block?.content).toContain("***not**");
  });

  it("formats a selection with a chord and with the toolbar, and links it", async () => {
    await start_writing("Toolbar");
    await page.keyboard.type("one two");
    await page.keyboard.press("Shift+Control+ArrowLeft");
    await page.keyboard.press("Control+Shift+H");
    const first = editables().first();
    await expect.poll(() => first.locator("mark.nb-inline-highlight").textContent()).toBe("two");

    const toolbar = page.getByRole("toolbar", { name: "行内富文本格式工具栏" });
    await toolbar.waitFor();
    await toolbar.getByRole("button", { name: "加粗" }).click();
    await expect.poll(() => first.locator("b").textContent()).toBe("two");

    await toolbar.getByRole("button", { name: "添加超链接" }).click();
    await page.getByPlaceholder("粘贴或输入链接 https://...").fill("javascript:alert(1)");
    await page.getByRole("button", { name: "确认" }).click();
    expect(await first.locator("a").count()).toBe(0);
    await toolbar.getByRole("button", { name: "添加超链接" }).click();
    await page.getByPlaceholder("粘贴或输入链接 https://...").fill("docs.example.org/a b");
    await page.keyboard.press("Enter");
    await expect
      .poll(() => first.locator("a.nb-inline-link").getAttribute("href"))
      .toBe("https://docs.example.org/a b");
  });
});

describe("page links", () => {
  it("inserts the page chosen in the [[ picker and opens it on click", async () => {
    const targetId = await create_page(page, "Target plan");
    const id = await start_writing("Linking");
    await page.keyboard.type("see [[target");
    const picker = page.getByRole("listbox", { name: "双向页面链接选择器" });
    await picker.waitFor();
    await expect
      .poll(() => picker.getByRole("option").allTextContents())
      .toEqual([
        expect.stringContaining("Target plan") as unknown as string,
        expect.stringContaining("新建子页面「target」") as unknown as string,
      ]);
    await page.keyboard.press("Enter");
    const link = editables().first().locator("a.nb-wiki-link");
    await expect.poll(() => link.getAttribute("data-page-id")).toBe(targetId);
    expect(await editables().first().textContent()).toBe("see 📄 Target plan\u00a0");
    await wait_until_saved(page);
    expect((await stored_blocks(id))[0]?.content).toContain(`data-page-id="${targetId}"`);

    await link.click();
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Target plan");
  });
});

describe("wiki links", () => {
  it("links a labelled or heading wiki link to its page, a note before a folder page", async () => {
    await invoke(page, "import_markdown_tree", {
      entries: [
        { relativePath: "导入笔记/a.md", content: "a" },
        { relativePath: "其他/导入笔记.md", content: "note" },
        { relativePath: "表格视图.md", content: "table" },
        { relativePath: "链接.md", content: "见 [[表格视图|表格]] 与 [[导入笔记#开始]]" },
      ],
    });
    const pages = await invoke<{ id: string; title: string; icon: string }[]>(page, "list_pages");
    const id_of = (title: string, folder: boolean) =>
      pages.find((p) => p.title === title && (p.icon === "📁") === folder)?.id;
    const source = id_of("链接", false) ?? "";
    await page.reload();
    await tree_row(page, "链接").click();
    const links = editables().first().locator("a.nb-wiki-link");
    await expect.poll(() => links.count()).toBe(2);
    expect(await links.allTextContents()).toEqual(["📄 表格", "📄 导入笔记"]);
    expect(
      await links.evaluateAll((all) => all.map((a) => a.getAttribute("data-page-id"))),
    ).toEqual([id_of("表格视图", false), id_of("导入笔记", false)]);
    // The back end's link table agrees: the note, not the folder page, has the backlink.
    const detail = (id: string | undefined) =>
      invoke<{ backlinks: { sourcePageId: string }[] }>(page, "get_page_detail", { id });
    expect((await detail(id_of("导入笔记", false))).backlinks.map((b) => b.sourcePageId)).toEqual([
      source,
    ]);
    expect((await detail(id_of("导入笔记", true))).backlinks).toEqual([]);
    await links.first().click();
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("表格视图");
  });
});

describe("tags", () => {
  it("paints hash tags as the nb-tag highlight", async () => {
    await start_writing("Tags");
    await page.keyboard.type("#idea and a#b and #2024");
    await expect
      .poll(() =>
        page.evaluate(() =>
          [...(CSS.highlights.get("nb-tag") ?? [])].map((range) => (range as Range).toString()),
        ),
      )
      .toEqual(["#idea"]);
  });
});

describe("paste", () => {
  it("keeps nothing of hostile HTML but text and inert markup", async () => {
    await start_writing("Hostile");
    await paste({
      "text/html":
        '<span onclick="window.__pwned=1">a</span><script>window.__pwned=2</script>' +
        '<a href="javascript:window.__pwned=3">l</a><iframe srcdoc="<b>x</b>"></iframe>',
    });
    const first = editables().first();
    await expect.poll(() => first.textContent()).toBe("al");
    expect(await first.locator("script, iframe, [onclick], a[href]").count()).toBe(0);
    await first.locator("a").click();

    // A structured page becomes blocks; its image never reaches the text as an element.
    await paste({
      "text/html": '<h2>x</h2><img src="y" onerror="window.__pwned=4"><p>z</p>',
      "text/plain": "x z",
    });
    await expect.poll(row_types).toEqual(["paragraph", "heading2", "image", "paragraph"]);
    const canvas = page.locator(".nb-page-view .nb-editor-canvas");
    expect(await canvas.locator("[onerror], script, a[href^='javascript']").count()).toBe(0);

    await editables().last().click();
    await paste({ "text/plain": "<img src=x onerror=alert(1)>", "text/html": "<b>x</b>" });
    await expect.poll(() => editables().last().textContent()).toBe("z<img src=x onerror=alert(1)>");
    expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
  });

  it("turns a block reference into a reference block in an empty paragraph", async () => {
    const id = await start_writing("Reference");
    await paste({ "text/plain": " quirlo://block/p-1/b-2 " });
    await expect.poll(row_types).toEqual(["ref"]);
    await wait_until_saved(page);
    expect((await stored_blocks(id))[0]?.props).toMatchObject({
      refPageId: "p-1",
      refBlockId: "b-2",
    });
  });

  it("turns Markdown text into blocks", async () => {
    await start_writing("Markdown paste");
    await paste({ "text/plain": "# Title\n\n- one\n- two" });
    await expect.poll(row_types).toEqual(["heading1", "bullet", "bullet"]);
  });

  it("links a single web address and offers a bookmark card", async () => {
    const id = await start_writing("Address");
    await paste({ "text/plain": "https://example.com/a?b=1" });
    const link = editables().first().locator("a.nb-inline-link");
    await expect.poll(() => link.getAttribute("href")).toBe("https://example.com/a?b=1");
    const offer = page.locator(".nb-url-offer");
    await offer.waitFor();
    await offer.getByRole("button", { name: "转为书签卡片" }).click();
    await expect.poll(row_types).toEqual(["bookmark"]);
    await wait_until_saved(page);
    expect((await stored_blocks(id))[0]?.props).toMatchObject({
      url: "https://example.com/a?b=1",
    });
  });
});

describe("links", () => {
  it("reveals a local file and never opens other schemes", async () => {
    const id = await create_page(page, "Local link");
    await invoke(page, "save_page_blocks", {
      pageId: id,
      blocks: [
        {
          id: "local",
          blockType: "paragraph",
          content:
            '<a class="nb-inline-link" href="file:///tmp/a%20b.md">file</a> ' +
            '<a class="nb-inline-link" href="vscode://file/x">code</a>',
          plainText: "file code",
          props: {},
          sortOrder: 0,
        },
      ],
    });
    await create_page(page, "Elsewhere");
    await tree_row(page, "Local link").click();
    const called: string[] = [];
    await page.route(/\/ipc\/(open_path_in_explorer|open_external_url)$/, async (route) => {
      called.push(`${route.request().url().split("/ipc/")[1]} ${route.request().postData()}`);
      await route.fulfill({ status: 200, contentType: "application/json", body: "null" });
    });
    await editables().first().locator("a", { hasText: "code" }).click();
    await editables().first().locator("a", { hasText: "file" }).click();
    await expect.poll(() => called).toEqual(['open_path_in_explorer {"path":"/tmp/a b.md"}']);
  });
});
