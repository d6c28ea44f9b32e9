// The first minutes of writing: the caret goes from the title into the body, a formula keeps the
// order of what is typed, a split after a link carries nothing of it, what is stored holds no
// empty formatting, and the body starts right below the title.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { create_page, editor_rows, tree_row, wait_until_saved } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  await page.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.abort());
});
afterAll(async () => app.stop());

const editables = () => page.locator(".nb-page-view .nb-editor-editable");

async function stored_blocks(pageId: string) {
  const detail = await invoke<{ blocks: { blockType: string; content: string }[] }>(
    page,
    "get_page_detail",
    { id: pageId },
  );
  return detail.blocks;
}

async function new_page(title: string): Promise<string> {
  const id = await create_page(page, title);
  await editables().first().click();
  return id;
}

describe("the title and the body", () => {
  it("Enter and ArrowDown at the end of the title put the caret at the start of the body", async () => {
    await page.locator(".nb-sidebar-quick-btn", { hasText: "新建页面" }).click();
    const title = page.locator(".nb-page-title");
    await expect.poll(() => title.evaluate((field) => field === document.activeElement)).toBe(true);
    await page.keyboard.type("Groceries");
    await page.keyboard.press("Enter");
    await page.keyboard.type("milk");
    await expect.poll(() => editables().first().textContent()).toBe("milk");
    expect(await title.inputValue()).toBe("Groceries");

    await title.click();
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.type("oat ");
    await expect.poll(() => editables().first().textContent()).toBe("oat milk");
  });

  it("starts the body right below the title", async () => {
    await new_page("Spacing");
    const title = await page.locator(".nb-page-title").boundingBox();
    const first = await editor_rows(page).first().boundingBox();
    expect(title).not.toBeNull();
    expect(first).not.toBeNull();
    if (title === null || first === null) return;
    expect(first.y - (title.y + title.height)).toBeLessThan(40);
  });

  it("grows the title field with a title that wraps and shrinks it back", async () => {
    await new_page("Short");
    const title = page.locator(".nb-page-title");
    const size = () =>
      title.evaluate((field) => ({ shown: field.clientHeight, text: field.scrollHeight }));
    const line = (await size()).shown;
    await title.fill("A title long enough to wrap onto more lines ".repeat(4).trim());
    // Every line shows: the field holds more than two lines and hides less than half of one (the
    // text's height counts a bold line's few pixels of overflow below its line box).
    await expect.poll(async () => (await size()).shown).toBeGreaterThan(line * 2);
    const grown = await size();
    expect(grown.text - grown.shown).toBeLessThan(line / 2);
    const first = await editor_rows(page).first().boundingBox();
    const field = await title.boundingBox();
    expect(first!.y - (field!.y + field!.height)).toBeLessThan(40);
    await title.fill("Short again");
    await expect.poll(async () => (await size()).shown).toBe(line);
  });
});

describe("formulas", () => {
  it.each([
    ["typed $$", "$$ ", "x^2"],
    ["the slash menu", "/公式", "E = mc^2"],
  ])("keeps what is typed after %s in order", async (how, opening, latex) => {
    const id = await new_page(`Formula ${how}`);
    await page.keyboard.type(opening);
    if (opening.startsWith("/")) {
      await page.locator(".nb-slash-menu-item.is-active[data-slash-type='math']").waitFor();
      await page.keyboard.press("Enter");
    }
    const area = page.locator(".nb-editor-math-textarea");
    await area.waitFor();
    await page.keyboard.type(latex);
    await expect.poll(() => area.inputValue()).toBe(latex);
    await wait_until_saved(page);
    const blocks = await stored_blocks(id);
    expect(blocks.find((block) => block.blockType === "math")?.content).toBe(latex);
  });
});

describe("what a block stores", () => {
  it("Enter at the end of a link starts a block without it", async () => {
    const id = await new_page("Link split");
    await page.keyboard.type("see docs");
    await page.keyboard.press("Shift+Control+ArrowLeft");
    const toolbar = page.getByRole("toolbar", { name: "行内富文本格式工具栏" });
    await toolbar.getByRole("button", { name: "添加超链接" }).click();
    await page.getByPlaceholder("粘贴或输入链接 https://...").fill("docs.example.org");
    await page.keyboard.press("Enter");
    await editables().first().locator("a.nb-inline-link").waitFor();
    await editables().first().click();
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("abc");
    await expect.poll(() => editables().nth(1).textContent()).toBe("abc");
    await wait_until_saved(page);
    const blocks = await stored_blocks(id);
    expect(blocks.map((block) => block.content)).toEqual([
      expect.stringMatching(/^see <a [^>]*href="https:\/\/docs\.example\.org"[^>]*>docs<\/a>$/),
      "abc",
    ]);
  });

  it("keeps no empty formatting and no zero-width helpers", async () => {
    const id = await new_page("Tidy");
    await page.keyboard.type("make **bold** then ");
    await page.keyboard.press("Control+b");
    await page.keyboard.type("more **star** inside");
    await page.keyboard.press("Control+b");
    await page.keyboard.type(" end");
    await page.keyboard.press("Enter");
    await page.keyboard.type("plain");
    await page.keyboard.press("Control+b");
    await page.keyboard.press("Control+i");
    await page.keyboard.type("x");
    await page.keyboard.press("Backspace");
    await expect.poll(() => editables().nth(1).textContent()).toBe("plain");
    await wait_until_saved(page);
    const contents = (await stored_blocks(id)).map((block) => block.content);
    for (const content of contents) {
      expect(content).not.toContain("\u200b");
      expect(content).not.toMatch(/<(b|i|a|strong|em)\b[^>]*>\s*<\/\1>/);
      expect(content).not.toMatch(/<b>(<i><\/i>)?<\/b>/);
    }
    expect(contents).toEqual(["make <b>bold</b> then <b>more star inside</b> end", "plain"]);
  });
});

describe("the welcome page", () => {
  it("names only sidebar sections and buttons that are there", async () => {
    await tree_row(page, "欢迎使用 栖页 (Quirlo)").click();
    await editables().filter({ hasText: "开始使用" }).waitFor();
    const text = (await editables().allTextContents()).join("\n");
    // "侧栏「工作区」的「打开文件夹」" names a section and a button in it.
    const named = [...text.matchAll(/侧栏((?:「[^」]+」的?)+)/g)].flatMap((match) =>
      [...(match[1] ?? "").matchAll(/「([^」]+)」/g)].map((name) => name[1] ?? ""),
    );
    expect(new Set(named)).toEqual(new Set(["工作区", "打开文件夹"]));
    const sidebar = page.locator(".nb-sidebar");
    for (const name of named) {
      const shown = sidebar.locator(`section[aria-label="${name}"], button[aria-label="${name}"]`);
      expect(await shown.count(), name).toBeGreaterThan(0);
    }
  });
});
