// Widget blocks as a writer meets them: a table grows from its last cell, a code block changes
// language and wrapping, a reference to a trashed page says so, a divider goes with Backspace, and
// an attachment whose file is not on this device shows as missing.
// Each page is stored through the back end first and then opened from the sidebar.
import { randomUUID } from "node:crypto";
import { rm } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { start_writing, tree_row, wait_until_saved } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

interface StoredBlock {
  id: string;
  blockType: string;
  content: string;
  props: Record<string, unknown>;
}

interface BlockSeed {
  id?: string;
  blockType: string;
  content?: string;
  props?: Record<string, unknown>;
}

/** Creates a page holding `blocks` and returns its id; the sidebar shows it after a reload. */
async function seed_page(title: string, blocks: BlockSeed[]): Promise<string> {
  const created = await invoke<{ id: string }>(page, "create_page", { input: { title } });
  await invoke(page, "save_page_blocks", {
    pageId: created.id,
    blocks: blocks.map((block, index) => ({
      id: block.id ?? randomUUID(),
      blockType: block.blockType,
      content: block.content ?? "",
      plainText: "",
      props: block.props ?? {},
      sortOrder: index,
    })),
  });
  return created.id;
}

async function open_page(title: string): Promise<void> {
  await page.reload();
  await tree_row(page, title).click();
  await page.locator(".nb-page-view .nb-editor-block-row").first().waitFor();
}

async function stored_blocks(pageId: string): Promise<StoredBlock[]> {
  const detail = await invoke<{ blocks: StoredBlock[] }>(page, "get_page_detail", { id: pageId });
  return detail.blocks;
}

describe("table", () => {
  it("appends a row when Tab leaves the last cell, and keeps what is typed there", async () => {
    const id = await seed_page("Groceries", [
      { blockType: "table", props: { headers: ["Item", "Qty"], rows: [["milk", "2"]] } },
    ]);
    await open_page("Groceries");
    const cells = page.locator(".nb-editor-table-cell-editable");
    await expect.poll(() => cells.count()).toBe(4);

    await cells.nth(3).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Tab");
    await expect.poll(() => cells.count()).toBe(6);
    await page.keyboard.type("bread");
    await page.keyboard.press("Tab");
    await page.keyboard.type("1");
    await wait_until_saved(page);

    const [table] = await stored_blocks(id);
    expect(table?.props.rows).toEqual([
      ["milk", "2"],
      ["bread", "1"],
    ]);
  });

  it("takes the column names first in a new table", async () => {
    const id = await start_writing(page, "New table");
    await page.keyboard.type("/table");
    await page.locator(".nb-slash-menu").waitFor();
    await page.keyboard.press("Enter");
    await page.locator(".nb-editor-table-cell-editable").first().waitFor();
    await page.keyboard.type("Item");
    await page.keyboard.press("Tab");
    await page.keyboard.type("Qty");
    await page.keyboard.press("Enter");
    await page.keyboard.type("milk");
    await expect
      .poll(async () => {
        const [table] = await stored_blocks(id);
        return [table?.props.headers, (table?.props.rows as string[][] | undefined)?.[0]];
      })
      .toEqual([
        ["Item", "Qty", ""],
        ["", "milk", ""],
      ]);
  });
});

describe("code block", () => {
  it("changes language, turns wrapping off and becomes a diagram through the menu", async () => {
    const id = await seed_page("Snippets", [
      {
        blockType: "code",
        content: "print('hi')",
        props: { language: "typescript", wordWrap: true },
      },
    ]);
    await open_page("Snippets");
    const menu = page.getByLabel("代码语言");
    await menu.selectOption("python");
    const wrap = page.locator(".nb-code-wrap");
    await expect
      .poll(() => wrap.getAttribute("title"))
      .toBe("已开启自动换行（点击切换为横向滚动）");
    await wrap.click();
    await expect
      .poll(() => page.locator(".nb-code-textarea").getAttribute("class"))
      .toContain("is-nowrap");
    await wait_until_saved(page);
    const [code] = await stored_blocks(id);
    expect(code?.props).toMatchObject({ language: "python", wordWrap: false });

    await menu.selectOption("mermaid");
    await wait_until_saved(page);
    const [diagram] = await stored_blocks(id);
    expect([diagram?.blockType, diagram?.content]).toEqual(["mermaid", "print('hi')"]);
  });
});

describe("reference", () => {
  it("says so when the page of the referenced block is in the trash", async () => {
    const sourceBlock = randomUUID();
    const source = await seed_page("Source notes", [
      { id: sourceBlock, blockType: "paragraph", content: "quoted line" },
    ]);
    await invoke(page, "trash_page", { id: source });
    await seed_page("Citing page", [
      { blockType: "ref", props: { refPageId: source, refBlockId: sourceBlock } },
    ]);
    await open_page("Citing page");
    await page.locator(".nb-block-ref-card", { hasText: "原文所在页面已移到回收站" }).waitFor();
  });
});

describe("divider", () => {
  it("is deleted with Backspace once selected", async () => {
    const id = await seed_page("Sections", [
      { blockType: "paragraph", content: "above" },
      { blockType: "divider" },
      { blockType: "paragraph", content: "below" },
    ]);
    await open_page("Sections");
    const divider = page.locator(".nb-page-view").getByRole("separator");
    await divider.click();
    await page.keyboard.press("Backspace");
    await expect.poll(() => divider.count()).toBe(0);
    await wait_until_saved(page);
    expect((await stored_blocks(id)).map((block) => block.blockType)).toEqual([
      "paragraph",
      "paragraph",
    ]);
  });
});

describe("file", () => {
  it("shows an attachment whose file is absent as missing, not as a card that fails", async () => {
    const stored = await invoke<{ relPath: string; size: number }>(page, "attach_file_bytes", {
      fileName: "报告.pdf",
      dataBase64: Buffer.from("%PDF-1.4").toString("base64"),
    });
    const props = { filePath: stored.relPath, fileName: "报告.pdf", fileSize: stored.size };
    await seed_page("Report", [{ blockType: "file", props }]);
    const card = page.locator(".nb-page-view .nb-file-card");
    await open_page("Report");
    await card.locator(".nb-file-card-actions").waitFor();
    expect(await card.getAttribute("class")).toBe("nb-file-card");

    // Sync carries pages only: the page arrives, its attachment stays on the other device.
    const { assetsDir } = await invoke<{ assetsDir: string }>(page, "get_storage_info");
    await rm(join(assetsDir, stored.relPath));
    await open_page("Report");
    await page.locator(".nb-page-view .nb-file-card.is-missing").waitFor();
    expect(await card.locator("[role=status]").textContent()).toContain("找不到附件文件");
    expect(await card.locator(".nb-file-card-name").textContent()).toBe("报告.pdf");
    expect(await card.locator("button").count()).toBe(0);
  });
});
