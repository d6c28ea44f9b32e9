// The workspace tree: create, rename with F2, favourite, pin, sort, move by drag, trash, restore
// and delete for good.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { RequestLog } from "./support/requests";
import { create_page, rendered, setting, tree_row, wait_for_toast } from "./support/ui";

interface StoredPage {
  id: string;
  parentId: string | null;
  title: string;
  isFavorite: boolean;
  sortOrder: number;
}

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

async function stored(id: string): Promise<StoredPage> {
  const pages = await invoke<StoredPage[]>(page, "list_pages");
  const found = pages.find((entry) => entry.id === id);
  if (found === undefined) throw new Error(`page ${id} is not listed`);
  return found;
}

async function top_level_titles(): Promise<string[]> {
  return page
    .locator('.nb-tree > li[aria-level="1"] > .nb-tree-row .nb-tree-title')
    .allTextContents();
}

describe("page tree", () => {
  it("creates a page and renames it in place with F2", async () => {
    const id = await create_page(page, "Alpha");
    await tree_row(page, "Alpha").focus();
    await page.keyboard.press("F2");
    const field = page.getByLabel("页面新名称");
    await field.fill("Alpha renamed");
    await field.press("Enter");
    await tree_row(page, "Alpha renamed").waitFor();
    await expect.poll(async () => (await stored(id)).title).toBe("Alpha renamed");
  });

  it("does not rename from F2 while typing in the page", async () => {
    await create_page(page, "Typing here");
    await page.locator(".nb-page-view .nb-editor-block").first().click();
    await page.keyboard.press("F2");
    expect(await page.getByLabel("页面新名称").count()).toBe(0);
  });

  it("stays on the page opened while a new page is made, and takes no rename on its pending row", async () => {
    await create_page(page, "Destination");
    await create_page(page, "Starting point");
    let release = () => {};
    const answer = new Promise<void>((resolve) => (release = resolve));
    const hold = async (route: Route) => {
      await answer;
      await route.continue();
    };
    await page.route("**/ipc/create_page", hold);
    const renamed: string[] = [];
    page.on("request", (request) => {
      if (request.url().endsWith("/ipc/update_page")) renamed.push(request.postData() ?? "");
    });
    const log = new RequestLog(page);
    try {
      await page.locator(".nb-sidebar-quick-btn", { hasText: "新建页面" }).click();
      const pending = page.locator('[data-page-row-id^="pending:"]');
      await pending.focus();
      await page.keyboard.press("F2");
      await rendered(page);
      expect(await page.getByLabel("页面新名称").count()).toBe(0);

      await tree_row(page, "Destination").click();
      await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Destination");
      release();
      await pending.waitFor({ state: "detached" });
      await tree_row(page, "无标题").waitFor();
      await log.settled();
      await rendered(page);
      expect(await page.locator(".nb-page-title").inputValue()).toBe("Destination");
      expect(renamed.filter((body) => body.includes("pending:"))).toEqual([]);
    } finally {
      log.stop();
      await page.unroute("**/ipc/create_page", hold);
    }
  });

  it("favourites a page from its menu and lists it under 收藏夹", async () => {
    const id = await create_page(page, "Starred");
    await tree_row(page, "Starred").click({ button: "right" });
    await page.getByRole("menuitem", { name: "加入收藏夹" }).click();
    await wait_for_toast(page, "已加入收藏夹");
    await page.locator('[aria-label="收藏夹"] .nb-tree-title', { hasText: "Starred" }).waitFor();
    expect((await stored(id)).isFavorite).toBe(true);
  });

  it("sorts by title and keeps pinned pages first", async () => {
    await create_page(page, "Zulu");
    await create_page(page, "Bravo");
    await page.locator(".nb-workspace-header").click({ button: "right" });
    await page.getByRole("menuitemradio", { name: "名称 A → Z" }).click();
    await expect.poll(() => setting(page, "sidebarSort")).toBe("titleAsc");
    let titles = await top_level_titles();
    expect(titles.indexOf("Bravo")).toBeLessThan(titles.indexOf("Zulu"));

    await tree_row(page, "Zulu").click({ button: "right" });
    await page.getByRole("menuitem", { name: "置顶" }).click();
    await wait_for_toast(page, "已置顶，会排在同一层级最前面");
    titles = await top_level_titles();
    expect(titles[0]).toBe("Zulu");
    const zulu = await tree_row(page, "Zulu").getAttribute("data-page-row-id");
    expect(JSON.parse((await setting(page, "pinnedPages")) ?? "[]")).toEqual([zulu]);
  });

  it("moves a page into another by dragging and refuses a drop into its own child", async () => {
    const parent = await create_page(page, "Parent");
    const child = await create_page(page, "Child");
    // Both rows in view first: the sidebar holds more above the tree than one window shows.
    await tree_row(page, "Parent").scrollIntoViewIfNeeded();
    await tree_row(page, "Child").dragTo(tree_row(page, "Parent"));
    await expect.poll(async () => (await stored(child)).parentId).toBe(parent);
    await page
      .locator(
        `.nb-tree li[aria-level="1"]:has(> [data-page-row-id="${parent}"]) + li[aria-level="2"] .nb-tree-title`,
        {
          hasText: "Child",
        },
      )
      .waitFor();

    const requests = new RequestLog(page);
    await tree_row(page, "Parent").dragTo(tree_row(page, "Child"));
    await requests.settled();
    requests.stop();
    expect(requests.count("update_page")).toBe(0);
    expect((await stored(parent)).parentId).toBeNull();
  });

  it("trashes, restores and deletes a page for good", async () => {
    const id = await create_page(page, "Disposable");
    await tree_row(page, "Disposable").click({ button: "right" });
    await page.getByRole("menuitem", { name: "移至回收站" }).click();
    await wait_for_toast(page, "已移至回收站");
    await tree_row(page, "Disposable").waitFor({ state: "detached" });

    await page.locator(".nb-sidebar-footer-btn", { hasText: "回收站" }).click();
    const row = page.locator(`[data-trash-id="${id}"]`);
    await row.getByRole("button", { name: "还原" }).click();
    await wait_for_toast(page, "页面已还原");
    await tree_row(page, "Disposable").waitFor();
    expect(await page.locator(".nb-page-title").inputValue()).toBe("Disposable");
    await page.keyboard.press("Escape");

    await tree_row(page, "Disposable").click({ button: "right" });
    await page.getByRole("menuitem", { name: "移至回收站" }).click();
    await wait_for_toast(page, "已移至回收站");
    await page.locator(".nb-sidebar-footer-btn", { hasText: "回收站" }).click();
    await page.locator(`[data-trash-id="${id}"]`).getByRole("button", { name: "永久删除" }).click();
    await wait_for_toast(page, "页面已彻底删除");
    const trash = await invoke<StoredPage[]>(page, "list_trashed_pages");
    expect(trash.some((entry) => entry.id === id)).toBe(false);
    await page.keyboard.press("Escape");
  });

  it("empties the trash only on the second press", async () => {
    await create_page(page, "Trash one");
    await tree_row(page, "Trash one").click({ button: "right" });
    await page.getByRole("menuitem", { name: "移至回收站" }).click();
    await wait_for_toast(page, "已移至回收站");
    await page.locator(".nb-sidebar-footer-btn", { hasText: "回收站" }).click();
    await page.getByRole("button", { name: "清空回收站" }).click();
    expect((await invoke<StoredPage[]>(page, "list_trashed_pages")).length).toBeGreaterThan(0);
    await page.getByRole("button", { name: "确认彻底清空？" }).click();
    await wait_for_toast(page, "回收站已清空");
    expect(await invoke<StoredPage[]>(page, "list_trashed_pages")).toEqual([]);
  });
});
