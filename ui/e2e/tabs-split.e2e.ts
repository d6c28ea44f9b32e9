// Tabs and the split pane: several pages open at once, a second page beside the first.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { start_app, type RunningApp } from "./support/app";
import { create_page, setting, stored_text, tree_row, wait_for_toast } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

const tab_labels = () => page.locator(".nb-tab .nb-tab-label").allTextContents();
const shown_title = () => page.locator(".nb-page-title").inputValue();

describe("tabs", () => {
  it("opens a page in a new tab with Ctrl+click and switches between tabs", async () => {
    await create_page(page, "Tab one");
    await create_page(page, "Tab two");
    expect(await page.locator(".nb-tabbar").count()).toBe(0);

    await tree_row(page, "Tab one").click({ modifiers: ["Control"] });
    await expect.poll(tab_labels).toEqual(["Tab two", "Tab one"]);
    await expect.poll(shown_title).toBe("Tab one");

    await page.locator(".nb-tab", { hasText: "Tab two" }).click();
    await expect.poll(shown_title).toBe("Tab two");
    await page.locator(".nb-tab-label", { hasText: "Tab two" }).click();
    await page.keyboard.press("Control+Tab");
    await expect.poll(shown_title).toBe("Tab one");
    await expect
      .poll(async () => JSON.parse((await setting(page, "openTabs")) ?? "{}") as unknown)
      .toMatchObject({ active: 1 });
  });

  it("disables closing to the right on the last tab and closes with the middle button", async () => {
    await page.locator(".nb-tab").last().click({ button: "right" });
    expect(await page.getByRole("menuitem", { name: "关闭右侧标签页" }).isDisabled()).toBe(true);
    await page.keyboard.press("Escape");

    await page.locator(".nb-tab", { hasText: "Tab two" }).click({ button: "middle" });
    await expect.poll(() => page.locator(".nb-tabbar").count()).toBe(0);
    await expect.poll(shown_title).toBe("Tab one");
  });
});

describe("split pane", () => {
  it("opens a page beside the main one, edits it and saves it", async () => {
    const right = await create_page(page, "Right side");
    await create_page(page, "Left side");
    await tree_row(page, "Right side").click({ modifiers: ["Alt"] });
    const pane = page.locator(".nb-split-pane");
    await expect.poll(() => pane.getByLabel("右侧笔记标题").inputValue()).toBe("Right side");
    await pane.locator(".nb-editor-block").first().click();
    await page.keyboard.type("written in the pane");
    await expect.poll(() => stored_text(page, right)).toBe("written in the pane");
    expect(JSON.parse((await setting(page, "splitPane")) ?? "null")).toEqual({ pageId: right });
  });

  it("refuses the page shown on the left", async () => {
    await tree_row(page, "Left side").click({ modifiers: ["Alt"] });
    await wait_for_toast(page, "这篇笔记已在左侧打开");
  });

  it("swaps the two sides and closes with Ctrl+\\", async () => {
    await page.getByRole("button", { name: "左右交换" }).click();
    await expect.poll(shown_title).toBe("Right side");
    await expect.poll(() => page.getByLabel("右侧笔记标题").inputValue()).toBe("Left side");

    await page.locator(".nb-page-view .nb-editor-block").first().click();
    await page.keyboard.press("Control+\\");
    await page.locator(".nb-split-pane").waitFor({ state: "detached" });
    await expect.poll(() => setting(page, "splitPane")).toBe("null");
  });

  it("opens an empty pane with the picker and picks a page by its title", async () => {
    await page.keyboard.press("Control+\\");
    const filter = page.getByLabel("按标题筛选笔记");
    await filter.fill("tab on");
    await filter.press("Enter");
    await expect.poll(() => page.getByLabel("右侧笔记标题").inputValue()).toBe("Tab one");
  });
});
