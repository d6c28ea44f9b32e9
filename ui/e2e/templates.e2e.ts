// The template centre: pages from built-in and custom templates, saving the open page as a
// template and editing it, and moving templates in and out as JSON files.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import {
  create_page,
  rendered,
  tree_row,
  type_in_first_block,
  wait_for_toast,
  wait_until_saved,
} from "./support/ui";

interface Template {
  id: string;
  title: string;
  description: string;
  pageType: string;
  payload: { blocks: { plainText: string }[] };
}

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  // Confirmations are answered yes.
  page.on("dialog", (dialog) => void dialog.accept());
});
afterAll(async () => app.stop());

const centre = () => page.getByRole("dialog", { name: "模板中心" });
const templates = () => invoke<Template[]>(page, "list_custom_templates");

async function open_centre() {
  await page.locator(".nb-sidebar-quick-btn", { hasText: "模板中心" }).click();
  await centre().waitFor();
}

async function import_file(name: string, text: string) {
  await centre()
    .locator('[data-testid="template-import-file"]')
    .setInputFiles({ name, mimeType: "application/json", buffer: Buffer.from(text) });
}

describe("template centre", () => {
  it("creates a page from a built-in template", async () => {
    await open_centre();
    await centre().locator(".nb-templates-row", { hasText: "任务管理看板" }).click();
    await centre().getByText("敏捷个人与团队任务面板").waitFor();
    await centre().getByRole("button", { name: "用这个模板新建页面" }).click();
    await centre().waitFor({ state: "detached" });
    await tree_row(page, "任务管理看板").waitFor();
    const id = await tree_row(page, "任务管理看板").getAttribute("data-page-row-id");
    const view = await invoke<{ columns: unknown[] }>(page, "get_database", { pageId: id });
    expect(view.columns.length).toBe(5);
  });

  it("saves the open page, renames, describes, refreshes and deletes it", async () => {
    const pageId = await create_page(page, "周报底稿");
    await type_in_first_block(page, "本周完成");
    await wait_until_saved(page);
    await page.locator(".nb-page-menu-btn").click();
    await page.locator(".nb-menu-item", { hasText: "存为模板" }).click();
    await wait_for_toast(page, "已把「周报底稿」存为模板");
    await centre().locator(".nb-templates-preview", { hasText: "本周完成" }).waitFor();

    const title = centre().getByLabel("模板名称");
    await title.fill("  周报  ");
    await title.press("Enter");
    await expect.poll(async () => (await templates())[0]?.title).toBe("周报");
    await title.fill("");
    await title.blur();
    await expect.poll(() => title.inputValue()).toBe("周报");

    const description = centre().getByLabel("模板说明");
    await description.fill("每周五用");
    await description.blur();
    await expect.poll(async () => (await templates())[0]?.description).toBe("每周五用");

    await centre().getByRole("button", { name: "取消" }).click();
    await type_in_first_block(page, "，下周计划");
    await wait_until_saved(page);
    await open_centre();
    await centre().locator(".nb-templates-row", { hasText: "周报" }).click();
    await centre().getByRole("button", { name: "用当前页面更新" }).click();
    await wait_for_toast(page, "模板内容已更新");
    const [updated] = await templates();
    expect(updated?.payload.blocks[0]?.plainText).toBe("本周完成，下周计划");
    expect(updated?.title).toBe("周报");

    await centre().getByRole("button", { name: "删除" }).click();
    await wait_for_toast(page, "模板已删除");
    await centre().locator(".nb-templates-row.is-selected", { hasText: "团队周会纪要" }).waitFor();
    expect(await templates()).toEqual([]);
    await centre().getByRole("button", { name: "取消" }).click();
    expect(pageId).not.toBe("");
  });

  it("creates a page from a custom template", async () => {
    await create_page(page, "读书卡片");
    await type_in_first_block(page, "书名：");
    await wait_until_saved(page);
    await open_centre();
    await centre().getByRole("button", { name: "把当前页面存为模板" }).click();
    await wait_for_toast(page, "已把「读书卡片」存为模板，可以在右侧修改名称和说明");
    await centre().getByLabel("模板名称").fill("读书模板");
    await centre().getByLabel("模板名称").press("Enter");
    await expect.poll(async () => (await templates())[0]?.title).toBe("读书模板");
    await centre().getByRole("button", { name: "用这个模板新建页面" }).click();
    await tree_row(page, "读书模板").waitFor();
    await page.locator(".nb-page-view .nb-editor-block", { hasText: "书名：" }).waitFor();
  });

  it("imports a bare list and an export file, and refuses an empty one", async () => {
    await open_centre();
    const before = (await templates()).length;
    await import_file(
      "list.json",
      JSON.stringify([{ title: "清单一" }, { title: "清单二", pageType: "database" }]),
    );
    await wait_for_toast(page, "已导入 2 个模板");
    await import_file(
      "export.json",
      JSON.stringify({ schema: "quirlo-templates-v1", templates: [{ title: "导出的" }] }),
    );
    await wait_for_toast(page, "已导入 1 个模板");
    expect((await templates()).length).toBe(before + 3);
    await centre().locator(".nb-templates-row", { hasText: "清单二" }).waitFor();

    await import_file("empty.json", JSON.stringify({ templates: [] }));
    await wait_for_toast(page, "导入失败：文件里没有模板");
    await import_file("bad.json", "not json");
    await wait_for_toast(page, "导入失败：");
    await import_file("bad-item.json", JSON.stringify([{ title: "好" }, { title: 3 }]));
    await wait_for_toast(page, "导入失败：invalid args `items`");
    expect((await templates()).length).toBe(before + 3);
    await centre().getByRole("button", { name: "取消" }).click();
  });

  it("shows imported markup as text", async () => {
    await open_centre();
    const markup = '<img src=x onerror="window.__hacked=1">';
    await import_file(
      "markup.json",
      JSON.stringify([
        {
          title: `标记${markup}`,
          payload: { blocks: [{ blockType: "paragraph", content: `前${markup}后` }] },
        },
      ]),
    );
    await wait_for_toast(page, "已导入 1 个模板");
    await centre().locator(".nb-templates-row", { hasText: "标记" }).click();
    await centre().locator(".nb-templates-preview", { hasText: "前后" }).waitFor();
    expect(await centre().locator("img").count()).toBe(0);
    await centre().getByRole("button", { name: "用这个模板新建页面" }).click();
    await page.locator(".nb-page-view .nb-editor-block", { hasText: "前" }).first().waitFor();
    await rendered(page);
    expect(await page.evaluate(() => (window as { __hacked?: number }).__hacked)).toBeUndefined();
  });
});
