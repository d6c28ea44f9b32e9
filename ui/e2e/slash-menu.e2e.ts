// The slash menu: "/" after white space opens it, what follows filters it, the keys pick an entry,
// and choosing converts the block or adds one after it.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import {
  create_page,
  editor_row_types,
  editor_rows,
  rendered,
  start_writing as start_writing_in,
  stored_blocks,
} from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

const menu = () => page.locator(".nb-slash-menu");
const rows = () => editor_rows(page);
const row_types = () => editor_row_types(page);

function entry_labels(): Promise<string[]> {
  return menu().locator(".nb-slash-menu-label").allTextContents();
}

const start_writing = (title: string) => start_writing_in(page, title);

describe("opening and filtering", () => {
  it("opens after white space but not inside a word, and closes with Escape", async () => {
    await start_writing("Slash open");
    await page.keyboard.type("a/b");
    // The menu opens in the same update that shows the typed text.
    await expect
      .poll(() => rows().first().locator(".nb-editor-editable").textContent())
      .toBe("a/b");
    await rendered(page);
    expect(await menu().count()).toBe(0);
    await page.keyboard.type(" /");
    await menu().waitFor();
    expect(await menu().locator(".nb-slash-menu-header").textContent()).toContain(
      "基础块与页面命令",
    );
    await page.keyboard.press("Escape");
    await menu().waitFor({ state: "detached" });
  });

  it.each([
    ["tab", "简单表格"],
    ["代码", "代码块"],
  ])("lists %s", async (query, label) => {
    await start_writing(`Filter ${query}`);
    await page.keyboard.type(`/${query}`);
    await menu().waitFor();
    await expect.poll(entry_labels).toContain(label);
    expect(await menu().locator(".nb-slash-menu-header").textContent()).toContain(
      `筛选命令: /${query}`,
    );
  });

  it("says so when nothing matches", async () => {
    await start_writing("No match");
    await page.keyboard.type("/zzzz");
    await expect
      .poll(() => menu().locator(".nb-slash-menu-empty").textContent())
      .toBe("未找到匹配「zzzz」的块命令，按 Esc 关闭");
  });
});

describe("choosing", () => {
  it("moves with the arrows and converts the empty block with Enter", async () => {
    await start_writing("Slash keys");
    await page.keyboard.type("/h");
    await menu().waitFor();
    const active = () =>
      menu().locator(".nb-slash-menu-item.is-active").getAttribute("data-slash-type");
    const first = await active();
    await page.keyboard.press("ArrowDown");
    const second = await active();
    expect(second).not.toBe(first);
    await page.keyboard.press("ArrowUp");
    expect(await active()).toBe(first);
    await page.keyboard.type("eading2");
    await expect.poll(active).toBe("heading2");
    await page.keyboard.press("Enter");
    await expect.poll(row_types).toEqual(["heading2"]);
    const text = await rows().first().locator(".nb-editor-editable").textContent();
    expect(text).toBe("");
  });

  it("adds a divider and a paragraph after a block with text", async () => {
    await start_writing("Slash divider");
    await page.keyboard.type("keep /分割");
    await menu().waitFor();
    await page.keyboard.press("Enter");
    await expect.poll(row_types).toEqual(["paragraph", "divider", "paragraph"]);
    expect(await rows().first().locator(".nb-editor-editable").textContent()).toBe("keep ");
  });

  it("opens for a new block added from the gutter", async () => {
    await start_writing("Gutter");
    await page.keyboard.type("first");
    await rows().first().hover();
    await rows().first().locator(".nb-editor-gutter-add").click();
    await menu().waitFor();
    await expect.poll(row_types).toEqual(["paragraph", "paragraph"]);
    await page
      .locator(".nb-slash-menu-item", { hasText: "引用" })
      .first()
      .dispatchEvent("mousedown");
    await expect.poll(row_types).toEqual(["paragraph", "quote"]);
  });

  /** A page with "first" and a new block below it, added from the gutter with its menu open. */
  async function add_from_gutter(title: string): Promise<string> {
    const id = await start_writing(title);
    await page.keyboard.type("first");
    await rows().first().hover();
    await rows().first().locator(".nb-editor-gutter-add").click();
    await menu().waitFor();
    await expect.poll(row_types).toEqual(["paragraph", "paragraph"]);
    return id;
  }

  const stored = async (id: string) =>
    (await stored_blocks(page, id)).map((block) => [block.blockType, block.plainText]);

  // The menu closes on the first typed letter, so Enter is the writer's own.
  it.each([
    ["## 观察", "heading2", "观察"],
    ["[] 买菜", "todo", "买菜"],
    ["- 列表", "bullet", "列表"],
    ["> 引文", "quote", "引文"],
    ["观察", "paragraph", "观察"],
  ])(
    "keeps %j typed in a block added from the gutter, and Enter starts a new line",
    async (typed, type, text) => {
      const id = await add_from_gutter(`Gutter ${typed}`);
      await page.keyboard.type(typed);
      await menu().waitFor({ state: "detached" });
      await page.keyboard.press("Enter");
      await page.keyboard.type("下一段");
      const continued = ["todo", "bullet"].includes(type) ? type : "paragraph";
      const expected = [
        ["paragraph", "first"],
        [type, text],
        [continued, "下一段"],
      ];
      await expect.poll(() => stored(id)).toEqual(expected);
    },
  );

  it("starts a new line on Enter before any entry is picked, and takes a picked one", async () => {
    const id = await add_from_gutter("Gutter enter");
    await page.keyboard.press("Enter");
    await menu().waitFor({ state: "detached" });
    await expect.poll(row_types).toEqual(["paragraph", "paragraph", "paragraph"]);
    await expect
      .poll(() => stored(id))
      .toEqual([
        ["paragraph", "first"],
        ["paragraph", ""],
        ["paragraph", ""],
      ]);

    await add_from_gutter("Gutter pick");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect.poll(row_types).toEqual(["paragraph", "heading1"]);
  });
});

describe("page links", () => {
  it("creates a sub-page from the menu and links it after the block's text", async () => {
    const parentId = await start_writing("Parent");
    await page.keyboard.type("notes /子页面");
    await menu().waitFor();
    await page.keyboard.press("Enter");
    const link = page.locator(".nb-page-view .nb-editor-editable a.nb-wiki-link");
    await expect.poll(() => link.textContent()).toContain("无标题子页面");
    await expect
      .poll(() => rows().first().locator(".nb-editor-editable").textContent())
      .toMatch(/^notes .*无标题子页面/);
    const pages = await invoke<{ title: string; parentId: string | null }[]>(page, "list_pages");
    expect(pages).toContainEqual(expect.objectContaining({ title: "无标题子页面", parentId }));
  });

  it("links a page picked after [[ and opens it on click", async () => {
    await create_page(page, "Target page");
    await start_writing("Linking");
    await page.keyboard.type("see [[Targ");
    const picker = page.getByRole("listbox", { name: "双向页面链接选择器" });
    // Enter is pressed once the picker has caught up with the typing and chosen the page.
    await picker.getByText("链接至页面: [[Targ").waitFor();
    await picker.getByRole("option", { name: /Target page/, selected: true }).waitFor();
    await page.keyboard.press("Enter");
    const link = page.locator(".nb-page-view .nb-editor-editable a.nb-wiki-link");
    await expect.poll(() => link.textContent()).toContain("Target page");
    await link.click();
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Target page");
  });
});
