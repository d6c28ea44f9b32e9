// The interface without the desktop back end: the keyless address of `quirlo --serve` runs the
// browser runtime, whose workspace lives in the origin's local storage.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { deflateRawSync } from "node:zlib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { scratch_folder, start_app, type RunningApp } from "./support/app";
import {
  SAVE_FAILED,
  create_page,
  editor_rows,
  tree_row,
  until,
  wait_for_toast,
  wait_until_saved,
} from "./support/ui";

let app: RunningApp;
let keyless: string;

beforeAll(async () => {
  app = await start_app();
  keyless = `${new URL(app.url).origin}/`;
});
afterAll(async () => app.stop());

async function open_browser_runtime(setup?: (page: Page) => Promise<unknown>): Promise<Page> {
  const page = await app.context.newPage();
  page.on("pageerror", (error) => console.error(`[page error] ${error.message}`));
  if (setup !== undefined) await setup(page);
  await page.goto(keyless);
  await page.locator(".nb-app-shell").waitFor();
  return page;
}

interface StoredDocument {
  pages: { id: string; title: string; icon: string }[];
  blocks: { pageId: string; plainText: string }[];
}

function stored_document(page: Page): Promise<StoredDocument> {
  return page.evaluate(
    () => JSON.parse(localStorage.getItem("quirlo_workspace_v1") ?? "{}") as StoredDocument,
  );
}

async function welcome_text(page: Page): Promise<string> {
  const document = await stored_document(page);
  return document.blocks
    .filter((block) => block.pageId === "page-welcome")
    .map((block) => block.plainText)
    .join("\n");
}

/** The settings' backup section; the shortcut is pressed again until the app takes it. */
async function backup_section(page: Page) {
  const dialog = page.getByRole("dialog", { name: "偏好设置中心" });
  await until(async () => {
    if ((await dialog.count()) === 0) await page.keyboard.press("Control+,");
    return (await dialog.count()) > 0;
  });
  await dialog.getByRole("button", { name: "备份与数据安全", exact: true }).click();
  return dialog;
}

async function type_at_end_of_last_block(page: Page, text: string): Promise<void> {
  await editor_rows(page).last().locator(".nb-editor-editable").click();
  await page.keyboard.press("End");
  await page.keyboard.type(text);
}

describe("the browser runtime on the keyless address", () => {
  it("starts on the welcome page with its fourteen blocks and keeps edits across a reload", async () => {
    const page = await open_browser_runtime();
    expect(await page.evaluate(() => "__QUIRLO_SHELL__" in window)).toBe(false);
    await tree_row(page, "欢迎使用 栖页 (Quirlo)").click();
    await expect.poll(() => editor_rows(page).count()).toBe(14);
    await type_at_end_of_last_block(page, "浏览器里写下的字");
    await wait_until_saved(page);
    expect(await welcome_text(page)).toContain("浏览器里写下的字");
    await page.reload();
    await tree_row(page, "欢迎使用 栖页 (Quirlo)").click();
    await editor_rows(page).last().getByText("浏览器里写下的字").waitFor();
    await page.close();
  });

  it("shows the save failure when storage refuses a write and keeps the edit for the next write", async () => {
    const page = await open_browser_runtime();
    await tree_row(page, "欢迎使用 栖页 (Quirlo)").click();
    await page.evaluate(() => {
      const prototype = Storage.prototype;
      const original = Object.getOwnPropertyDescriptor(prototype, "setItem");
      (window as unknown as { restoreStorage(): void }).restoreStorage = () => {
        if (original !== undefined) Object.defineProperty(prototype, "setItem", original);
      };
      Storage.prototype.setItem = () => {
        throw new DOMException("quota", "QuotaExceededError");
      };
    });
    await type_at_end_of_last_block(page, "配额满时");
    await wait_for_toast(page, SAVE_FAILED);
    expect(await welcome_text(page)).not.toContain("配额满时");
    await page.evaluate(() => (window as unknown as { restoreStorage(): void }).restoreStorage());
    await page.keyboard.type("之后");
    await wait_until_saved(page);
    expect(await welcome_text(page)).toContain("配额满时之后");
    await page.close();
  });

  it("creates and restores backups from the settings", async () => {
    const page = await open_browser_runtime();
    const dialog = await backup_section(page);
    await dialog.getByRole("button", { name: "立即创建备份" }).click();
    await wait_for_toast(page, "数据库备份快照已创建");
    const backups = await page.evaluate(
      () => JSON.parse(localStorage.getItem("vorpen_desktop_backups_v1") ?? "[]") as unknown[],
    );
    // The launch backup of the first list and the one just made.
    expect(backups).toHaveLength(2);
    await dialog.getByRole("button", { name: "一键还原此备份" }).first().click();
    await page
      .getByRole("alertdialog", { name: "还原此备份？" })
      .getByRole("button", { name: "还原", exact: true })
      .click();
    await wait_for_toast(page, "已还原备份快照并刷新工作区");
    await page.close();
  });

  it("downloads the workspace ZIP, which unzip accepts with every name intact and which reads back", async () => {
    const page = await open_browser_runtime();
    await create_page(page, "计划/草稿");
    await create_page(page, "计划_草稿");
    const dialog = await backup_section(page);
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      dialog.getByRole("button", { name: "整库导出为 Markdown ZIP 包" }).click(),
    ]);
    const folder = await scratch_folder("quirlo-browser-zip-");
    const file = join(folder, download.suggestedFilename());
    await download.saveAs(file);
    expect(download.suggestedFilename()).toMatch(/\.zip$/);
    expect(execFileSync("unzip", ["-t", file]).toString()).toContain("No errors detected");
    const names = execFileSync("unzip", ["-Z1", file]).toString().trim().split("\n").sort();
    expect(names).toEqual(["欢迎使用 栖页 (Quirlo).md", "计划_草稿 (2).md", "计划_草稿.md"]);

    // Read back, each title line's emoji is the page's icon again, not part of its title.
    const before = (await stored_document(page)).pages.length;
    await page.keyboard.press("Escape");
    await page.locator(".nb-sidebar-footer-btn", { hasText: "导入 / 导出" }).click();
    const importer = page.getByRole("dialog", { name: "导入与导出" });
    await importer.getByRole("tab", { name: "Vorpen .zip 导出包迁移" }).click();
    await importer.locator('[data-testid="import-zip-input"]').setInputFiles(file);
    await importer.getByRole("button", { name: "开始迁移 Vorpen 导出包" }).click();
    await expect.poll(async () => (await stored_document(page)).pages.length).toBe(before + 3);
    const imported = (await stored_document(page)).pages
      .slice(before)
      .map((entry) => `${entry.icon} ${entry.title}`)
      .sort();
    expect(imported).toEqual(["🏠 欢迎使用 栖页 (Quirlo)", "📄 计划/草稿", "📄 计划_草稿"].sort());
    await page.close();
  });

  it("reads and writes the workspace through a host bridge stub", async () => {
    const page = await open_browser_runtime((target) =>
      target.addInitScript(() => {
        const now = new Date().toISOString();
        const written: string[] = [];
        (window as unknown as Record<string, unknown>).__hostWrites = written;
        (window as unknown as Record<string, unknown>).__QUIRLO_HARMONY__ = {
          platform: "harmonyos-pc",
          readStorage: () =>
            JSON.stringify({
              pages: [
                {
                  id: "host-page",
                  parentId: null,
                  title: "宿主保存的页面",
                  icon: "📄",
                  cover: null,
                  pageType: "doc",
                  isFavorite: false,
                  isTrashed: false,
                  sortOrder: 0,
                  createdAt: now,
                  updatedAt: now,
                },
              ],
              blocks: [],
              settings: {},
            }),
          writeStorage: (text: string) => written.push(text) > 0,
        };
      }),
    );
    await tree_row(page, "宿主保存的页面").click();
    await editor_rows(page).first().locator(".nb-editor-editable").click();
    await page.keyboard.type("经由宿主");
    await wait_until_saved(page);
    const last = await page.evaluate(() => {
      const writes = (window as unknown as { __hostWrites: string[] }).__hostWrites;
      return writes[writes.length - 1] ?? "";
    });
    expect(last).toContain("经由宿主");
    expect(await tree_row(page, "欢迎使用 栖页 (Quirlo)").count()).toBe(0);
    await page.close();
  });

  it("refuses an archive that inflates past the limit and imports nothing", async () => {
    const page = await open_browser_runtime();
    const before = (await stored_document(page)).pages.length;
    await page.locator(".nb-sidebar-footer-btn", { hasText: "导入 / 导出" }).click();
    const dialog = page.getByRole("dialog", { name: "导入与导出" });
    await dialog.getByRole("tab", { name: "Vorpen .zip 导出包迁移" }).click();
    await dialog
      .locator('[data-testid="import-zip-input"]')
      .setInputFiles({ name: "bomb.zip", mimeType: "application/zip", buffer: bomb() });
    await dialog.getByText("📦 bomb.zip").waitFor();
    await dialog.getByRole("button", { name: "开始迁移 Vorpen 导出包" }).click();
    await page
      .getByText(/压缩包过大/)
      .first()
      .waitFor();
    expect((await stored_document(page)).pages).toHaveLength(before);
    await page.close();
  });

  it("keeps each tab's edit of its own page, and a tab shows the other tab's saves", async () => {
    const first = await open_browser_runtime();
    await create_page(first, "Tab X");
    await create_page(first, "Tab Y");
    await wait_until_saved(first);
    // Both tabs are open before either edits.
    const second = await open_browser_runtime();
    await tree_row(second, "Tab Y").click();
    await editor_rows(second).first().waitFor();
    await tree_row(first, "Tab X").click();
    await type_at_end_of_last_block(first, "written in the first tab");
    await wait_until_saved(first);
    await type_at_end_of_last_block(second, "written in the second tab");
    await wait_until_saved(second);

    const texts = async (page: Page) => {
      const document = await stored_document(page);
      const id = (title: string) => document.pages.find((entry) => entry.title === title)?.id;
      const text = (title: string) =>
        document.blocks
          .filter((block) => block.pageId === id(title))
          .map((block) => block.plainText)
          .join("\n");
      return [text("Tab X"), text("Tab Y")];
    };
    expect(await texts(second)).toEqual(["written in the first tab", "written in the second tab"]);
    await tree_row(second, "Tab X").click();
    await expect
      .poll(() => editor_rows(second).first().textContent())
      .toBe("written in the first tab");
    await second.close();
    await first.reload();
    await first.locator(".nb-app-shell").waitFor();
    expect(await texts(first)).toEqual(["written in the first tab", "written in the second tab"]);
    await first.close();
  });
});

/** One entry of 300 MB of zeros whose headers claim 1 KB, so only counting while inflating stops it. */
function bomb(): Buffer {
  const packed = deflateRawSync(Buffer.alloc(300 * 1024 * 1024));
  const name = Buffer.from("a.md");
  const head = Buffer.alloc(30);
  head.writeUInt32LE(0x04034b50, 0);
  head.writeUInt16LE(20, 4);
  head.writeUInt16LE(8, 8);
  head.writeUInt32LE(packed.length, 18);
  head.writeUInt32LE(1024, 22);
  head.writeUInt16LE(name.length, 26);
  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0);
  central.writeUInt16LE(20, 4);
  central.writeUInt16LE(20, 6);
  central.writeUInt16LE(8, 10);
  central.writeUInt32LE(packed.length, 20);
  central.writeUInt32LE(1024, 24);
  central.writeUInt16LE(name.length, 28);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(46 + name.length, 12);
  end.writeUInt32LE(30 + name.length + packed.length, 16);
  return Buffer.concat([head, name, packed, central, name, end]);
}
