// The file dialogs of a browser against `quirlo --serve`, as a user meets them: exports arrive as
// downloads, and folders and files on the server's disk are chosen in the page's own chooser,
// while the rest of the program goes on answering.
import { mkdir, readFile, readdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Download, Page } from "playwright-core";
import { invoke, scratch_folder, start_app, type RunningApp, window_started } from "./support/app";
import {
  folder_row,
  store_page,
  tree_row,
  until,
  wait_for_toast,
  type BlockSeed,
} from "./support/ui";

let app: RunningApp;
let page: Page;
let files: string;

beforeAll(async () => {
  delete process.env.QUIRLO_TEST_DIALOG_ANSWERS;
  app = await start_app();
  page = await app.open();
  files = await scratch_folder("quirlo-e2e-served-dialogs-");
});
afterAll(async () => {
  await app.stop();
});

/** A page holding `blocks`, opened from the sidebar after a reload. */
async function seed_page(title: string, blocks: BlockSeed[]) {
  await store_page(page, title, blocks);
  await page.reload();
  await window_started(page);
  await tree_row(page, title).click();
  await until(async () => (await page.locator(".nb-page-title").inputValue()) === title);
}

async function export_from_menu(format: string) {
  await page.getByRole("button", { name: "页面排版与更多操作" }).click();
  await page.getByRole("menu", { name: "页面排版与更多操作" }).getByTitle(format).click();
}

/** The downloads `count` exports arrive as, while `act` runs. */
async function downloads_of(count: number, act: () => Promise<void>): Promise<Download[]> {
  const arrived: Download[] = [];
  const all = new Promise<void>((resolve) => {
    const take = (download: Download) => {
      arrived.push(download);
      if (arrived.length === count) {
        page.off("download", take);
        resolve();
      }
    };
    page.on("download", take);
  });
  await act();
  await all;
  return arrived;
}

async function saved(download: Download): Promise<Buffer> {
  const path = await download.path();
  return readFile(path);
}

/** The chooser open in the page, moved to `folder` through its path field. */
async function chooser_at(folder: string) {
  const chooser = page.locator(".nb-chooser");
  await chooser.waitFor();
  await chooser.getByLabel("文件夹路径").fill(folder);
  await chooser.getByRole("button", { name: "前往" }).click();
  await until(async () => (await chooser.getByLabel("文件夹路径").inputValue()) === folder);
  return chooser;
}

describe("exports", () => {
  it("a page's export arrives as a download of the written file", async () => {
    await seed_page("下载周报", [{ blockType: "paragraph", content: "<p>本周完成下载</p>" }]);
    const [download] = await downloads_of(1, () => export_from_menu("导出为 Markdown (.md)"));
    expect(download?.suggestedFilename()).toBe("下载周报.md");
    expect((await saved(download!)).toString("utf8")).toContain("本周完成下载");
    // The toast names the download, not the serving machine's private folder it was written to.
    await wait_for_toast(page, "已下载：下载周报.md");
    const [word] = await downloads_of(1, () => export_from_menu("导出为 Word (.docx)"));
    expect(word?.suggestedFilename()).toBe("下载周报.docx");
    expect((await saved(word!)).subarray(0, 2).toString("latin1")).toBe("PK");
  });

  it("a tall page's images all arrive, under the page's name and numbered", async () => {
    const tall = `<svg xmlns="http://www.w3.org/2000/svg" width="10" height="15000"></svg>`;
    await seed_page("下载长图", [
      {
        blockType: "image",
        props: { url: `data:image/svg+xml;base64,${Buffer.from(tall).toString("base64")}` },
      },
    ]);
    const images = await downloads_of(3, () => export_from_menu("导出为 图片 (.png)"));
    // They are asked for in order; the browser finishes them in any.
    expect(images.map((image) => image.suggestedFilename()).sort()).toEqual([
      "下载长图-2.png",
      "下载长图-3.png",
      "下载长图.png",
    ]);
    for (const image of images)
      expect((await saved(image)).subarray(1, 4).toString("latin1")).toBe("PNG");
  });

  it("the workspace archive arrives as a download, and the settings say so without a path", async () => {
    await page.keyboard.press("Control+,");
    const settings = page.getByRole("dialog", { name: "偏好设置中心" });
    await settings.getByRole("button", { name: "备份与数据安全" }).click();
    const [zip] = await downloads_of(1, () =>
      settings.getByRole("button", { name: "整库导出为 Markdown ZIP 包" }).click(),
    );
    const name = zip?.suggestedFilename() ?? "";
    expect(name).toMatch(/\.zip$/);
    expect((await saved(zip!)).subarray(0, 2).toString("latin1")).toBe("PK");
    await settings.getByText(`整库 Markdown + CSV 压缩包已下载：${name}`).waitFor();
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
  });
});

describe("choosing on the server's disk", () => {
  it("opens a folder in the sidebar, answering other commands while the chooser is open", async () => {
    const notes = join(files, "项目笔记");
    await mkdir(join(notes, "子目录"), { recursive: true });
    await writeFile(join(notes, "计划.md"), "# 计划\n");
    await page.getByRole("button", { name: "打开文件夹" }).first().click();
    const chooser = await chooser_at(files);
    await chooser.getByRole("button", { name: "项目笔记/" }).click();
    await until(async () => (await chooser.getByLabel("文件夹路径").inputValue()) === notes);
    await expect
      .poll(() => chooser.locator(".nb-chooser-entry").allTextContents())
      .toEqual(["子目录/"]);
    // The back end's main thread is not held by the open chooser.
    expect((await invoke<unknown[]>(page, "list_pages")).length).toBeGreaterThan(0);
    await chooser.getByRole("button", { name: "选择此文件夹" }).click();
    await folder_row(page, notes).waitFor();
    await expect.poll(() => page.locator(".nb-chooser").count()).toBe(0);
  });

  it("creates a new Markdown file where the user names it", async () => {
    await invoke(page, "set_setting", { key: "workspaceFolders", value: "[]" });
    await page.reload();
    await window_started(page);
    const target = join(files, "新建");
    await mkdir(target);
    await page.getByRole("button", { name: "新建 Markdown 文件" }).first().click();
    const chooser = await chooser_at(target);
    await chooser.getByRole("textbox", { name: "文件名" }).fill("晨间记录.md");
    await chooser.getByRole("button", { name: "保存" }).click();
    await until(async () => (await readdir(target)).includes("晨间记录.md"));
    await expect.poll(() => page.locator(".nb-chooser").count()).toBe(0);
  });

  it("a cancelled chooser chooses nothing", async () => {
    await page.getByRole("button", { name: "打开文件夹" }).first().click();
    const chooser = page.locator(".nb-chooser");
    await chooser.waitFor();
    await chooser.getByRole("button", { name: "取消" }).click();
    await expect.poll(() => chooser.count()).toBe(0);
    expect(await invoke<unknown[]>(page, "list_pages")).toBeTruthy();
  });

  it("installs a style plugin from a file the chooser shows among its kind only", async () => {
    const plugins = join(files, "插件");
    await mkdir(plugins);
    await writeFile(
      join(plugins, "rose.css"),
      "/* @name: Rose\n@kind: snippet */\n.nb-editor-h1 { color: #c2185b; }\n",
    );
    await writeFile(join(plugins, "notes.txt"), "not a plugin");
    await page.getByRole("button", { name: /^外观主题：/ }).click();
    await page.getByRole("button", { name: "主题工坊与样式插件…" }).click();
    await page.getByRole("button", { name: "安装外部插件 (.css / .json)" }).click();
    const chooser = await chooser_at(plugins);
    await expect
      .poll(() => chooser.locator(".nb-chooser-entry").allTextContents())
      .toEqual(["rose.css"]);
    await chooser.getByRole("button", { name: "rose.css" }).click();
    await chooser.getByRole("button", { name: "打开" }).click();
    await wait_for_toast(page, "已安装样式插件「Rose」");
  });
});
