// A Markdown file opened from the folder tree is edited in place: edits reach the file, a rename
// in the tree moves the open file along, and a file changed by another program is not overwritten.
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { start_app, type RunningApp } from "./support/app";
import { create_page, folder_row, open_folder_in_sidebar, wait_for_toast } from "./support/ui";

let app: RunningApp;
let page: Page;
let folder: string;

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), "quirlo-e2e-local-"));
  await writeFile(join(folder, "Plan.md"), "# Plan\n\nfirst line\n");
  app = await start_app();
  page = await app.open();
  await open_folder_in_sidebar(page, folder, "Local");
  await folder_row(page, folder).click();
});
afterAll(async () => {
  await app.stop();
  await rm(folder, { recursive: true, force: true });
});

const file_text = (name: string) => readFile(join(folder, name), "utf8");

async function type_after(text: string, typed: string) {
  await page.locator(".nb-local-doc .nb-editor-block", { hasText: text }).click();
  await page.keyboard.press("End");
  await page.keyboard.type(typed);
}

describe("local Markdown file", () => {
  it("opens from the tree and writes edits back to the file", async () => {
    await folder_row(page, join(folder, "Plan.md")).click();
    await wait_for_toast(page, "正在直编本地文件：Plan.md");
    expect(await page.locator(".nb-local-path").textContent()).toBe(join(folder, "Plan.md"));
    // The file opens with its own heading, so none is added above it.
    expect(await page.locator(".nb-local-title").count()).toBe(0);
    await type_after("first line", " and more");
    await expect.poll(() => file_text("Plan.md")).toContain("first line and more");
  });

  it("follows a rename in the tree and keeps saving under the new name", async () => {
    await folder_row(page, join(folder, "Plan.md")).focus();
    await page.keyboard.press("F2");
    await page.keyboard.type("Goal");
    await page.keyboard.press("Enter");
    const goal = join(folder, "Goal.md");
    await page.locator(".nb-local-path", { hasText: goal }).waitFor();
    await type_after("first line and more", "!");
    await expect.poll(() => file_text("Goal.md")).toContain("first line and more!");
    expect(existsSync(join(folder, "Plan.md"))).toBe(false);
  });

  it("does not overwrite a file another program changed", async () => {
    await writeFile(join(folder, "Goal.md"), "# Goal\n\nwritten elsewhere\n");
    // A later modification time than the one this window read.
    await new Promise((resolve) => setTimeout(resolve, 1100));
    await writeFile(join(folder, "Goal.md"), "# Goal\n\nwritten elsewhere\n");
    await type_after("first line and more!", "?");
    await wait_for_toast(page, "文件已被其他程序修改");
    expect(await file_text("Goal.md")).toBe("# Goal\n\nwritten elsewhere\n");
  });

  it("closes the file when a page opens", async () => {
    await create_page(page, "Back to pages");
    expect(await page.locator(".nb-local-doc").count()).toBe(0);
  });
});
