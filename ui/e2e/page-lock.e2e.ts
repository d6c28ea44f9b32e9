// The note lock: a locked page reads, selects and finds as usual, but typing, pasting and the
// editing controls change nothing until the banner's "解锁" lifts it; the lock outlives a reload.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { start_app, type RunningApp } from "./support/app";
import {
  setting,
  start_writing,
  stored_text,
  type_in_first_block,
  wait_for_toast,
  wait_until_saved,
} from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

const first_block = () => page.locator(".nb-page-view .nb-editor-editable").first();
const banner = () => page.locator(".nb-page-locked .nb-lock-banner");

async function page_menu_item(label: string) {
  await page.getByRole("button", { name: "页面排版与更多操作" }).click();
  await page.getByRole("menu").getByRole("button", { name: label }).click();
}

describe("the note lock", () => {
  it("keeps a locked page from changing while it can still be read and searched", async () => {
    const id = await start_writing(page, "Contract");
    await page.keyboard.type("signed text");
    await wait_until_saved(page);

    await page_menu_item("锁定页面（防误改）");
    await wait_for_toast(page, "已锁定此页，防止误改");
    expect(await banner().textContent()).toContain("页面已锁定，可以阅读和复制，不会被误改。");
    expect(JSON.parse((await setting(page, "lockedPages")) ?? "[]")).toEqual([id]);

    await type_in_first_block(page, " more");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Enter");
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.setData("text/plain", "pasted");
      document.activeElement?.dispatchEvent(
        new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }),
      );
    });
    await page.locator(".nb-page-title").click();
    await page.keyboard.type("X");
    expect(await first_block().textContent()).toBe("signed text");
    expect(await page.locator(".nb-page-title").inputValue()).toBe("Contract");
    expect(await page.locator(".nb-page-view .nb-editor-editable").count()).toBe(1);

    // Finding and selecting pass.
    await first_block().click();
    await page.keyboard.press("Control+f");
    await page.locator(".nb-find-bar input").first().waitFor();
    await page.keyboard.press("Escape");

    await page.reload();
    await banner().waitFor();
    await banner().getByRole("button", { name: "解锁" }).click();
    await wait_for_toast(page, "已解锁，可以编辑了");
    expect(await page.locator(".nb-page-locked").count()).toBe(0);
    await type_in_first_block(page, "!");
    await wait_until_saved(page);
    expect(await stored_text(page, id)).toBe("signed text!");
    expect(await setting(page, "lockedPages")).toBe("[]");
  });
});
