// Export against the real back end: the page menu's chips with their toasts (the save dialogs
// answer from a file), page images, printing, the export dialog, the workspace archive, and the
// sub-pages and backlinks under a page.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile, appendFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it, type TestContext } from "vitest";
import type { Page } from "playwright-core";
import { has_command, invoke, start_app, type RunningApp, window_started } from "./support/app";
import {
  folder_row,
  open_folder_in_sidebar,
  store_page,
  tree_row,
  until,
  wait_for_toast,
  type BlockSeed,
} from "./support/ui";

let app: RunningApp;
let page: Page;
let files: string;
let answers: string;
let out: string;

beforeAll(async () => {
  files = await mkdtemp(join(tmpdir(), "quirlo-e2e-export-"));
  answers = join(files, "answers.txt");
  await writeFile(answers, "");
  process.env.QUIRLO_TEST_DIALOG_ANSWERS = answers;
  app = await start_app();
  delete process.env.QUIRLO_TEST_DIALOG_ANSWERS;
  page = await app.open();
});
afterAll(async () => {
  await app.stop();
  await rm(files, { recursive: true, force: true });
});
beforeEach(async () => {
  out = join(files, randomUUID());
  await mkdir(out);
});

/** The next native dialog answers `path`; "" cancels it. */
const answer = (path: string) => appendFile(answers, `${path}\n`);

// Arguments of the wrong type: a present command refuses them before it opens any dialog.
const REFUSED = { pageId: 0, filename: 0, defaultName: 0 };

async function needs(context: TestContext, ...commands: string[]) {
  for (const command of commands)
    if (!(await has_command(page, command, REFUSED)))
      context.skip(`missing back-end command ${command}`);
}

/** A page holding `blocks`. */
const seed_page = (title: string, blocks: BlockSeed[], parentId: string | null = null) =>
  store_page(page, title, blocks, parentId);

/** Waits until the open page is `title`. */
const shows = (title: string) =>
  until(async () => (await page.locator(".nb-page-title").inputValue()) === title);

async function open_page(title: string) {
  await page.reload();
  await window_started(page);
  await tree_row(page, title).click();
  await shows(title);
}

async function page_menu() {
  await page.getByRole("button", { name: "页面排版与更多操作" }).click();
  return page.getByRole("menu", { name: "页面排版与更多操作" });
}

const dialog = () => page.getByRole("dialog", { name: "导入与导出" });

/** Width and height of a PNG file, from its header. */
async function png_size(path: string): Promise<[number, number]> {
  const bytes = await readFile(path);
  expect(bytes.subarray(1, 4).toString("latin1")).toBe("PNG");
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe("page menu", () => {
  it("a chip exports the page and names the file in its toast; a cancelled dialog says nothing", async (context) => {
    await needs(context, "export_page_file");
    await seed_page("导出周报", [{ blockType: "paragraph", content: "<p>本周完成导出</p>" }]);
    await open_page("导出周报");
    const target = join(out, "周报.docx");
    await answer(target);
    await (await page_menu()).getByTitle("导出为 Word (.docx)").click();
    await wait_for_toast(page, `已导出：${target}`);
    expect((await readFile(target)).subarray(0, 2).toString("latin1")).toBe("PK");

    await answer("");
    await (await page_menu()).getByTitle("导出为 Markdown (.md)").click();
    await until(async () => (await page.locator(".nb-toast").count()) === 0);
    expect(await readdir(out)).toEqual(["周报.docx"]);
  });

  it("writes Markdown in which every other reader sees each block as its own", async (context) => {
    await needs(context, "export_page_file");
    await seed_page("列表之后", [
      { blockType: "bullet", content: "一" },
      { blockType: "bullet", content: "二" },
      { blockType: "paragraph", content: "列表后的段落" },
      { blockType: "numbered", content: "第一" },
      { blockType: "todo", content: "待办" },
      { blockType: "table", props: { headers: ["甲", "乙"], rows: [["1", "2"]] } },
      { blockType: "todo", content: "最后" },
      { blockType: "heading2", content: "小节" },
    ]);
    await open_page("列表之后");
    const target = join(out, "列表之后.md");
    await answer(target);
    await (await page_menu()).getByTitle("导出为 Markdown (.md)").click();
    await wait_for_toast(page, `已导出：${target}`);
    const html = execFileSync("cmark-gfm", ["-e", "table", "-e", "tasklist", target]).toString();
    // The blocks at the top level of what cmark-gfm reads, each with its items or cells.
    const top = html
      .replace(/<thead>[\s\S]*?<\/tbody>/g, "")
      .split("\n")
      .filter((line) => /^<(h\d|p|ul|ol|table)\b/.test(line))
      .map((line) => /^<(\w+)/.exec(line)?.[1]);
    expect(top).toEqual(["h1", "ul", "p", "ol", "ul", "table", "ul", "h2"]);
    expect(html).toContain("<li>二</li>\n</ul>\n<p>列表后的段落</p>");
  });

  it("turns a 15,000 px page into three images 1,720 px wide", async (context) => {
    await needs(context, "export_page_html", "save_export_images");
    const tall = `<svg xmlns="http://www.w3.org/2000/svg" width="10" height="15000"></svg>`;
    await seed_page("长图页面", [
      {
        blockType: "image",
        props: { url: `data:image/svg+xml;base64,${Buffer.from(tall).toString("base64")}` },
      },
    ]);
    await open_page("长图页面");
    await answer(join(out, "长图.png"));
    await (await page_menu()).getByTitle("导出为 图片 (.png)").click();
    // Three 24-megapixel images drawn and encoded: minutes on a starved machine.
    await wait_for_toast(page, `已导出 3 张图片：${join(out, "长图.png")}`, 240_000);
    // The first image at the chosen path, the others numbered beside it.
    const images = ["长图.png", "长图-2.png", "长图-3.png"];
    expect((await readdir(out)).sort()).toEqual([...images].sort());
    const sizes = await Promise.all(images.map((name) => png_size(join(out, name))));
    expect(sizes.map(([width]) => width)).toEqual([1720, 1720, 1720]);
    expect(sizes.slice(0, 2).map(([, height]) => height)).toEqual([14000, 14000]);
    expect(sizes[2]?.[1]).toBeGreaterThan(2000);
    expect(sizes[2]?.[1]).toBeLessThanOrEqual(14000);
    // The hidden frame is gone.
    expect(await page.locator("iframe[srcdoc]").count()).toBe(0);
  });

  it("prints the page from a sandboxed frame titled by its file name", async (context) => {
    await needs(context, "export_page_html");
    await seed_page("打印页面", [{ blockType: "paragraph", content: "<p>打印正文</p>" }]);
    await open_page("打印页面");
    // The frame's own print is replaced before the export calls it.
    await page.evaluate(() => {
      const base = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, "contentWindow");
      Object.defineProperty(HTMLIFrameElement.prototype, "contentWindow", {
        configurable: true,
        get(this: HTMLIFrameElement) {
          const view = base?.get?.call(this) as Window | null;
          if (view !== null)
            view.print = () => {
              const doc = this.contentDocument;
              const cell = doc?.querySelector("table.zo-print-frame > tbody td");
              (window as unknown as { printed: unknown }).printed = {
                sandbox: this.getAttribute("sandbox"),
                title: doc?.title,
                text: cell?.textContent?.includes("打印正文"),
              };
            };
          return view;
        },
      });
    });
    await (await page_menu()).getByTitle("导出为 PDF (.pdf)").click();
    const printed = await page.waitForFunction(
      () => (window as unknown as { printed?: unknown }).printed,
    );
    const seen = (await printed.jsonValue()) as Record<string, unknown>;
    expect(seen.sandbox).toBe("allow-same-origin allow-modals");
    expect(seen.title).toBe("打印页面");
    expect(seen.text).toBe(true);
    await until(async () => (await page.locator("iframe[srcdoc]").count()) === 0);
  });
});

describe("local Markdown file", () => {
  it("exports the open file's text under its title", async (context) => {
    await needs(context, "export_markdown_file");
    const notes = join(files, "notes");
    await mkdir(notes, { recursive: true });
    await writeFile(join(notes, "计划.md"), "# 计划\n\n磁盘上的文字\n");
    await open_folder_in_sidebar(page, notes, "Notes");
    await folder_row(page, notes).click();
    await folder_row(page, join(notes, "计划.md")).click();
    await page.locator(".nb-local-doc").waitFor();
    const target = join(out, "计划.html");
    await answer(target);
    const menu = await page_menu();
    // A file has no page-only items.
    expect(await menu.getByText("更多导出与源码…").count()).toBe(0);
    await menu.getByTitle("导出为 网页 (.html)").click();
    await wait_for_toast(page, `已导出：${target}`);
    expect(await readFile(target, "utf8")).toContain("磁盘上的文字");
    await invoke(page, "set_setting", { key: "workspaceFolders", value: "[]" });
  });
});

describe("export dialog", () => {
  it("shows the page's Markdown and exports it from a card", async (context) => {
    await needs(context, "export_page_file");
    await seed_page("源码页面", [{ blockType: "paragraph", content: "<p>源码里的一句话</p>" }]);
    await open_page("源码页面");
    await (await page_menu()).getByText("更多导出与源码…").click();
    await dialog().getByText("源码页面").waitFor();
    await dialog().getByRole("button", { name: "Markdown 源码" }).click();
    await until(async () =>
      (await dialog().getByLabel("Markdown 源码").inputValue()).includes("源码里的一句话"),
    );
    const target = join(out, "源码.md");
    await answer(target);
    await dialog().locator(".nb-export-card", { hasText: "Markdown" }).first().click();
    await dialog().waitFor({ state: "detached" });
    await wait_for_toast(page, `已导出：${target}`);
    expect(await readFile(target, "utf8")).toContain("源码里的一句话");
  });

  it("opens for a page from the sidebar menu and leads to the workspace archive", async (context) => {
    await needs(context, "export_workspace_zip_dialog");
    await seed_page("侧栏导出", []);
    await page.reload();
    await tree_row(page, "侧栏导出").click({ button: "right" });
    await page.getByRole("menuitem", { name: "导出 Markdown" }).click();
    await dialog().locator(".nb-export-head", { hasText: "侧栏导出" }).waitFor();
    await dialog().getByText("想导出整个工作区？").click();
    const settings = page.getByRole("dialog", { name: "偏好设置中心" });
    const zip = join(out, "整库.zip");
    await answer(zip);
    await settings.getByRole("button", { name: "整库导出为 Markdown ZIP 包" }).click();
    await settings.getByText(`整库 Markdown + CSV 压缩包已导出：${zip}`).waitFor();
    expect((await readFile(zip)).subarray(0, 2).toString("latin1")).toBe("PK");
    await page.keyboard.press("Escape");
  });
});

describe("under the page", () => {
  it("lists sub-pages and backlinks, and each opens its page", async () => {
    const parent = await seed_page("项目总览", [
      { blockType: "paragraph", content: "<p>总览</p>" },
    ]);
    await seed_page("里程碑", [], parent);
    await seed_page("会议记录", [
      { blockType: "paragraph", content: `<p>参见 <a data-page-id="${parent}">项目总览</a></p>` },
    ]);
    await open_page("项目总览");
    const extras = page.locator(".nb-page-extras");
    await extras.getByText("子页面 (1)").waitFor();
    await extras.getByText("反向链接 (1)").waitFor();
    await extras.getByRole("button", { name: "里程碑" }).click();
    await shows("里程碑");
    await tree_row(page, "项目总览").click();
    await extras.getByRole("button", { name: /会议记录/ }).click();
    await shows("会议记录");
    // A page with neither shows no footer.
    expect(await extras.count()).toBe(0);
  });
});
