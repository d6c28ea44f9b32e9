// The table view of a database page: typing saves once per pause, resizing, searching, filtering,
// a failed save kept and sent again, and the record drawer with its page.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp, window_started } from "./support/app";
import { column_named, open_new_database, row_titled, stored_database } from "./support/database";
import { RequestLog } from "./support/requests";
import { create_page, on_stopped_clock, SAVE_FAILED, tree_row, wait_for_toast } from "./support/ui";

// The panel's wait before a row save.
const ROW_SAVE_DELAY_MS = 240;

let app: RunningApp;
let page: Page;
let dbId: string;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  dbId = await open_new_database(page, "Tasks");
  // The pause between keys is the behaviour under test: that test stops the page's clock.
  await page.clock.install();
});
afterAll(async () => app.stop());

const title_field = (index: number) => page.locator(".nb-db-row .nb-db-title-field").nth(index);

describe("database table", () => {
  it("saves two quick keystrokes in one request and keeps the typed title", async () => {
    const requests = new RequestLog(page);
    await title_field(0).click();
    await page.keyboard.press("End");
    await on_stopped_clock(page, async () => {
      await page.keyboard.type("A");
      await page.clock.runFor(ROW_SAVE_DELAY_MS - 1);
      await page.keyboard.type("B");
      await page.clock.runFor(ROW_SAVE_DELAY_MS - 1);
      await requests.settled();
      expect(requests.count("upsert_db_row")).toBe(0);
      await page.clock.runFor(1);
      await expect
        .poll(
          async () => row_titled(await stored_database(page, dbId), "示例条目 1AB") !== undefined,
        )
        .toBe(true);
      await page.clock.runFor(10 * ROW_SAVE_DELAY_MS);
      await requests.settled();
    });
    requests.stop();
    expect(requests.count("upsert_db_row")).toBe(1);
  });

  it("goes from a record's title to the next column's field with one Tab", async () => {
    await title_field(0).click();
    await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => {
      const cell = document.activeElement?.closest(".nb-db-cell");
      return cell?.getAttribute("data-col-id") ?? null;
    });
    const columns = await page
      .locator(".nb-db-row")
      .first()
      .locator(".nb-db-cell[data-col-id]")
      .evaluateAll((cells) => cells.map((cell) => cell.getAttribute("data-col-id")));
    expect(focused).toBe(columns[1]);
  });

  it("stops a column at 96 px and sends nothing for a release at the stored width", async () => {
    const requests = new RequestLog(page);
    const handle = page.locator(".nb-db-head-cell", { hasText: "状态" }).locator(".nb-db-resize");
    const box = (await handle.boundingBox())!;
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x - 300, y, { steps: 5 });
    await page.mouse.up();
    await expect
      .poll(async () => column_named(await stored_database(page, dbId), "状态").width)
      .toBe(96);
    await requests.settled();
    expect(requests.count("upsert_db_column")).toBe(1);

    const after = (await handle.boundingBox())!;
    await page.mouse.move(after.x + after.width / 2, after.y + after.height / 2);
    await page.mouse.down();
    await page.mouse.up();
    await requests.settled();
    requests.stop();
    expect(requests.count("upsert_db_column")).toBe(1);
  });

  it("narrows the records by search and by a filter rule", async () => {
    await page.getByLabel("搜索记录...").fill("条目 2");
    await expect.poll(() => page.locator(".nb-db-row").count()).toBe(1);
    await expect.poll(() => page.locator(".nb-db-count").textContent()).toBe("1 / 2 条");
    await page.getByTitle("清空搜索").click();

    await page.getByRole("button", { name: /^筛选/ }).click();
    await page.getByRole("button", { name: "添加筛选条件" }).click();
    await page.getByPlaceholder("输入匹配值...").fill("1ab");
    await expect.poll(() => page.locator(".nb-db-row").count()).toBe(1);
    await page.getByTitle("移除此筛选条件").click();
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".nb-db-row").count()).toBe(2);
  });

  it("keeps a failed save pending and sends it again with the next edit", async () => {
    await page.route("**/ipc/upsert_db_row", (route) => route.abort());
    await title_field(1).click();
    await page.keyboard.press("End");
    await page.keyboard.type("X");
    await wait_for_toast(page, SAVE_FAILED);
    await page.unroute("**/ipc/upsert_db_row");
    await page.keyboard.type("Y");
    await expect
      .poll(async () => row_titled(await stored_database(page, dbId), "示例条目 2XY") !== undefined)
      .toBe(true);
  });

  it("shows unsafe link cells as text without an open button", async () => {
    const stored = await stored_database(page, dbId);
    const link = await invoke<{ id: string }>(page, "upsert_db_column", {
      column: { pageId: dbId, name: "网址", colType: "url", options: [] },
    });
    const row = stored.rows[0]!;
    await invoke(page, "upsert_db_row", {
      row: { ...row, pageId: dbId, cells: { ...row.cells, [link.id]: "javascript:alert(1)" } },
    });
    await page.reload();
    await tree_row(page, "Tasks").click();
    const cell = page.locator(".nb-db-row").first().locator(".nb-db-url");
    await expect.poll(() => cell.locator("input").inputValue()).toBe("javascript:alert(1)");
    expect(await cell.locator("button").count()).toBe(0);
    await cell.locator("input").fill("example.com");
    await cell.locator("input").press("Enter");
    await expect.poll(() => cell.getByTitle("打开外部链接: example.com").count()).toBe(1);
  });

  it("opens the drawer, closes it with Escape and makes the record's page a child", async () => {
    const row = page.locator(".nb-db-row").nth(1);
    await row.hover();
    await row.getByTitle("侧边预览属性").click();
    const drawer = page.getByRole("dialog", { name: "数据库记录详情" });
    await drawer.waitFor();
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });

    // A row builds its buttons when the pointer comes onto it.
    await page.mouse.move(0, 0);
    await row.hover();
    await row.getByTitle("侧边预览属性").click();
    await drawer.getByRole("button", { name: "打开为完整 Vorpen 页面" }).click();
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("示例条目 2XY");
    const linked = row_titled(await stored_database(page, dbId), "示例条目 2XY").linkedPageId;
    const pages = await invoke<{ id: string; parentId: string | null }[]>(page, "list_pages");
    expect(pages.find((candidate) => candidate.id === linked)?.parentId).toBe(dbId);
  });

  it("gives a record whose page was trashed a new page in the main body, not in the split pane", async () => {
    const before = row_titled(await stored_database(page, dbId), "示例条目 2XY").linkedPageId!;
    await invoke(page, "trash_page", { id: before });
    await page.reload();
    await window_started(page);
    await create_page(page, "Elsewhere");

    // In the split pane the old page is opened, nothing is created.
    await tree_row(page, "Tasks").click({ modifiers: ["Alt"] });
    const paneRow = page.locator(".nb-split-pane .nb-db-row").nth(1);
    await paneRow.hover();
    const requests = new RequestLog(page);
    await paneRow.getByTitle("创建并打开完整 Vorpen 页面").click();
    await requests.settled();
    requests.stop();
    expect(requests.count("create_page")).toBe(0);
    expect(row_titled(await stored_database(page, dbId), "示例条目 2XY").linkedPageId).toBe(before);

    await tree_row(page, "Tasks").click();
    const row = page.locator(".nb-page-view .nb-db-row").nth(1);
    await row.hover();
    await row.getByTitle("创建并打开完整 Vorpen 页面").click();
    await expect
      .poll(async () => row_titled(await stored_database(page, dbId), "示例条目 2XY").linkedPageId)
      .not.toBe(before);
  });
});
