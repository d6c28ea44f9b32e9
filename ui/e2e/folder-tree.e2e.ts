// A folder on disk opened in the sidebar: listing, a note created and renamed in place, a move by
// drag, a change made by another program, the trash, and a note found from the palette.
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { folder_row as row_of, open_folder_in_sidebar, wait_for_toast } from "./support/ui";

let app: RunningApp;
let page: Page;
let folder: string;

const folder_row = (path: string) => row_of(page, path);

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), "quirlo-e2e-garden-"));
  await mkdir(join(folder, "sub"));
  await writeFile(join(folder, "Alpha.md"), "# Alpha\n");
  await writeFile(join(folder, "notes.txt"), "plain\n");
  await writeFile(join(folder, "image.png"), "");
  await writeFile(join(folder, "sub", "Inner.md"), "# Inner\n");
  app = await start_app();
  page = await app.open();
  await open_folder_in_sidebar(page, folder, "Garden");
});
afterAll(async () => {
  await app.stop();
  await rm(folder, { recursive: true, force: true });
});

describe("folder tree", () => {
  it("lists the folder with folders first and notes without their extension", async () => {
    await folder_row(folder).click();
    const titles = page.locator(`[aria-label="Garden"] .nb-tree-title`);
    await expect
      .poll(() => titles.allTextContents())
      .toEqual(["Garden", "sub", "Alpha", "image.png", "notes.txt"]);
    await expect
      .poll(() => folder_row(join(folder, "image.png")).getAttribute("class"))
      .toContain("is-other");
    await folder_row(join(folder, "sub")).click();
    await folder_row(join(folder, "sub", "Inner.md")).waitFor();
  });

  it("creates a note in place and renames it with F2", async () => {
    await folder_row(folder).click({ button: "right" });
    await page.getByRole("menuitem", { name: "新建笔记" }).click();
    const field = page.getByLabel("文件名（不写扩展名时为 .md 笔记）");
    await field.fill("Beta");
    await field.press("Enter");
    const beta = join(folder, "Beta.md");
    await folder_row(beta).waitFor();
    expect(await readFile(beta, "utf8")).toBe("# Beta\n\n");

    await folder_row(beta).focus();
    await page.keyboard.press("F2");
    const rename = page.getByLabel("新名称");
    expect(await rename.inputValue()).toBe("Beta.md");
    await page.keyboard.type("Gamma");
    await page.keyboard.press("Enter");
    await folder_row(join(folder, "Gamma.md")).waitFor();
    expect(existsSync(beta)).toBe(false);
    expect(await page.getByLabel("页面新名称").count()).toBe(0);
  });

  it("moves a note into a folder by dragging", async () => {
    // Both rows in view first: the sidebar holds more above the folders than one window shows.
    await folder_row(join(folder, "Gamma.md")).scrollIntoViewIfNeeded();
    await folder_row(join(folder, "Gamma.md")).dragTo(folder_row(join(folder, "sub")));
    await wait_for_toast(page, "已移动到「sub」");
    await folder_row(join(folder, "sub", "Gamma.md")).waitFor();
    expect(existsSync(join(folder, "sub", "Gamma.md"))).toBe(true);
    await folder_row(join(folder, "Gamma.md")).waitFor({ state: "detached" });
  });

  it("shows a file another program wrote", async () => {
    await writeFile(join(folder, "Outside.md"), "# Outside\n");
    await folder_row(join(folder, "Outside.md")).waitFor();
  });

  it("moves an entry to the trash on the second click", async () => {
    const alpha = join(folder, "Alpha.md");
    await folder_row(alpha).click({ button: "right" });
    await page.getByRole("menuitem", { name: "移到回收站" }).click();
    expect(existsSync(alpha)).toBe(true);
    await page.getByRole("menuitem", { name: "再点一次确认移到回收站" }).click();
    await wait_for_toast(page, "已将「Alpha.md」移到回收站");
    expect(existsSync(alpha)).toBe(false);
    await folder_row(alpha).waitFor({ state: "detached" });
  });
});

describe("folder search in the palette", () => {
  it("shows a note by its matching line and opens it with Enter", async () => {
    const note = join(folder, "sub", "Field notes.md");
    await writeFile(note, "# Field\n\nthe Zephyrine bloom opened\n");
    await page.keyboard.press("Control+K");
    const palette = page.getByRole("dialog", { name: "全局搜索与命令面板" });
    await palette.getByText("工作区 + 文件夹全文检索").waitFor();
    await palette.getByLabel("搜索", { exact: true }).fill("zephyrine");

    await palette.locator(".nb-cmd-group", { hasText: "文件夹中的笔记" }).waitFor();
    const row = palette.locator(".nb-cmd-row", { hasText: "Field notes" });
    expect(await row.locator(".nb-cmd-path").textContent()).toBe("Garden");
    expect(await row.locator(".nb-cmd-snippet").textContent()).toBe(
      "第 3 行 · the Zephyrine bloom opened",
    );
    expect(await row.locator("mark.nb-cmd-mark").textContent()).toBe("Zephyrine");
    expect(await row.getAttribute("aria-selected")).toBe("true");

    await page.keyboard.press("Enter");
    await palette.waitFor({ state: "detached" });
    await page.locator(".nb-local-path", { hasText: note }).waitFor();
    await page.locator(".nb-local-doc", { hasText: "the Zephyrine bloom opened" }).waitFor();
  });
});

describe("a new note under a long sidebar", () => {
  it("shows the name field focused in view, also once the folder's entries have loaded", async () => {
    const shelf = await mkdtemp(join(tmpdir(), "quirlo-e2e-shelf-"));
    try {
      // Enough folders that the note's field, placed after them, lands far below where it
      // showed while the folder was read.
      for (let i = 0; i < 20; i += 1) await mkdir(join(shelf, `d${String(i).padStart(2, "0")}`));
      await writeFile(join(shelf, "Old.md"), "# Old\n");
      for (let i = 0; i < 60; i += 1) {
        await invoke(page, "create_page", { input: { title: `页 ${i}`, parentId: null } });
      }
      await page.setViewportSize({ width: 1000, height: 600 });
      await open_folder_in_sidebar(page, shelf, "Shelf");
      await folder_row(shelf).waitFor();

      await page.getByRole("button", { name: "新建 Markdown 文件" }).click();
      const field = page.getByLabel("文件名（不写扩展名时为 .md 笔记）");
      await folder_row(join(shelf, "Old.md")).waitFor();
      await expect
        .poll(() =>
          field.evaluate((input) => {
            const body = input.closest(".nb-sidebar-body");
            if (body === null) return "outside the sidebar";
            const box = input.getBoundingClientRect();
            const view = body.getBoundingClientRect();
            const shown =
              box.top >= view.top && box.bottom <= Math.min(view.bottom, window.innerHeight);
            return { focused: document.activeElement === input, shown };
          }),
        )
        .toEqual({ focused: true, shown: true });
      await field.fill("Fresh");
      await field.press("Enter");
      await folder_row(join(shelf, "Fresh.md")).waitFor();
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
      await rm(shelf, { recursive: true, force: true });
    }
  });
});
