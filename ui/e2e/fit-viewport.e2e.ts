// Menus and dialogs stay inside the window: the page menu scrolls inside when it is taller than
// the room below the top bar, and the graph and mind-map dialogs keep their footers in view, at
// the desktop window's default size and at a small one.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { start_app, type RunningApp } from "./support/app";
import { start_writing, tree_row } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

async function inside_window(element: Locator): Promise<void> {
  const box = await element.boundingBox();
  const height = page.viewportSize()?.height ?? 0;
  expect(box).not.toBeNull();
  expect(box!.y).toBeGreaterThanOrEqual(0);
  expect(box!.y + box!.height).toBeLessThanOrEqual(height);
}

describe.each([
  [1320, 840],
  [1024, 700],
])("at %i × %i", (width, height) => {
  it("reaches the page menu's last item and keeps the picture dialogs' footers in view", async () => {
    await page.setViewportSize({ width, height });
    const title = `Fit ${width}`;
    await start_writing(page, title);
    await page.keyboard.type("# Plan");
    await page.keyboard.press("Enter");
    await page.keyboard.type("## Step");

    await page.getByRole("button", { name: "页面排版与更多操作" }).click();
    const menu = page.getByRole("menu", { name: "页面排版与更多操作" });
    await inside_window(menu);
    const trash = menu.getByRole("button", { name: "移至回收站" });
    await trash.scrollIntoViewIfNeeded();
    await inside_window(trash);
    await page.keyboard.press("Escape");
    await page.locator(".nb-page-view").click({ position: { x: 5, y: 5 } });
    await menu.waitFor({ state: "detached" });

    await page.keyboard.press("Control+Shift+G");
    await inside_window(page.locator(".nb-graph"));
    await inside_window(page.locator(".nb-graph-footer"));
    await page.keyboard.press("Escape");
    await page.locator(".nb-graph").waitFor({ state: "detached" });

    await page.locator(".nb-page-view .nb-editor-editable").first().click();
    await page.keyboard.press("Control+Shift+E");
    await inside_window(page.locator(".nb-mind"));
    await inside_window(page.locator(".nb-mind-footer"));
    await page.keyboard.press("Escape");
    await page.locator(".nb-mind").waitFor({ state: "detached" });
    await tree_row(page, title).waitFor();
  });
});
