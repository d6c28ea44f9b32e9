// The knowledge base: switched on in the settings, related notes beside the editor, topic traces,
// copying a wiki link, hiding the panel, the leftover index, and a knowledge hit of the palette.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp, window_started } from "./support/app";
import { setting, tree_row, until } from "./support/ui";

let app: RunningApp;
let page: Page;
const ids: Record<string, string> = {};

async function page_with(title: string, texts: string[]): Promise<string> {
  const created = await invoke<{ id: string }>(page, "create_page", {
    input: { title, pageType: "doc" },
  });
  await invoke(page, "save_page_blocks", {
    pageId: created.id,
    blocks: texts.map((text, index) => ({
      id: `${created.id}-b${index}`,
      blockType: "paragraph",
      content: text,
      plainText: text,
      props: {},
      sortOrder: index,
    })),
  });
  return created.id;
}

const panel = () => page.getByRole("complementary", { name: "关联知识面板" });
const settings = () => page.getByRole("dialog", { name: "偏好设置中心" });

async function open_kb_settings() {
  await page.keyboard.press("Control+,");
  await settings().getByRole("button", { name: "本地知识库" }).click();
  await settings().getByText("本地知识库引擎（可选开启）").waitFor();
}

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  ids.weekly = await page_with("星图周报", ["第一周进展 #星图 会议记录"]);
  ids.roadmap = await page_with("路线图", ["里程碑规划 #星图 发布节奏", "灯塔 zephyrine 评审"]);
  ids.other = await page_with("菜谱", ["番茄炒蛋"]);
  ids.picture = await page_with("截图说明", ["截图 http://127.0.0.1:47111/pic.png #星图 标注"]);
  await page.reload();
  await window_started(page);
});
afterAll(async () => app.stop());

describe("knowledge base", () => {
  it("is switched on in the settings and then shows its panel", async () => {
    await open_kb_settings();
    await settings().getByRole("button", { name: "一键开启本地知识库" }).click();
    await settings()
      .getByText(/^已开启本地知识库（已收录 \d+ 篇笔记、\d+ 个内容片段）$/)
      .waitFor();
    expect(await setting(page, "kb_enabled")).toBe("true");
    await page.keyboard.press("Escape");
    await tree_row(page, "星图周报").click();
    await panel().waitFor();
  });

  it("suggests a page sharing a tag and traces a topic chip", async () => {
    await tree_row(page, "星图周报").click();
    const card = panel().locator(".nb-kb-card", { hasText: "路线图" });
    await card.waitFor();
    expect(await panel().locator(".nb-kb-card", { hasText: "菜谱" }).count()).toBe(0);
    await panel().locator(".nb-kb-chip", { hasText: "星图" }).first().click();
    await panel().getByText("主题线索：星图").waitFor();
    await expect
      .poll(() => panel().locator(".nb-kb-card .nb-kb-card-title").allTextContents())
      .toEqual(expect.arrayContaining(["星图周报", "路线图"]));
    await panel().getByRole("button", { name: "返回关联推荐" }).click();
    await panel().getByText("当前笔记主题词（点击查看相关记录）").waitFor();
  });

  it("names no part of a web address as a topic", async () => {
    await tree_row(page, "截图说明").click();
    const chips = panel().locator(".nb-kb-chip");
    await chips.filter({ hasText: "星图" }).first().waitFor();
    const names = await chips.evaluateAll((all) =>
      all.map((chip) => chip.firstElementChild?.textContent ?? ""),
    );
    expect(names.filter((name) => /127|47111|pic|png|http/.test(name))).toEqual([]);
  });

  it("copies a wiki link without opening the page", async () => {
    await tree_row(page, "星图周报").click();
    // The panel may still show the page open before until the new one has opened.
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("星图周报");
    const card = panel().locator(".nb-kb-card", { hasText: "路线图" });
    await card.getByRole("button", { name: "复制 [[双链]]" }).click();
    await page.locator(".nb-toast", { hasText: "[[路线图]]" }).waitFor();
    expect(await page.locator(".nb-page-title").inputValue()).toBe("星图周报");
  });

  it("opens a smart-search hit at its block", async () => {
    await page.keyboard.press("Control+K");
    const palette = page.getByRole("dialog", { name: "全局搜索与命令面板" });
    await palette.getByLabel("搜索", { exact: true }).fill("zephyrine");
    await palette.getByText(/^智能关联搜索/).waitFor();
    await palette.locator(".nb-cmd-row", { hasText: "灯塔 zephyrine 评审" }).click();
    await until(async () => (await page.locator(".nb-page-title").inputValue()) === "路线图");
    // Both short paragraphs form one event, which starts at the first of them.
    const block = `[data-block-id="${ids.roadmap}-b0"]`;
    await page
      .locator(`.is-search-highlighted:has(${block}), .is-search-highlighted${block}`)
      .first()
      .waitFor();
  });

  it("stays hidden over a reload once closed", async () => {
    await panel().getByRole("button", { name: "隐藏关联知识面板" }).click();
    await panel().waitFor({ state: "detached" });
    await until(async () => (await setting(page, "kb_show_related_panel")) === "false");
    await page.reload();
    await window_started(page);
    await tree_row(page, "星图周报").click();
    const toggle = page.getByRole("button", { name: "关联知识面板" });
    await toggle.waitFor();
    expect(await toggle.getAttribute("aria-pressed")).toBe("false");
    expect(await panel().count()).toBe(0);
    await toggle.click();
    await panel().waitFor();
  });

  it("offers to clear a leftover index once switched off", async () => {
    await open_kb_settings();
    await settings().getByRole("button", { name: "关闭（保留索引）" }).click();
    await settings()
      .getByText(/^已切换回简洁写作模式/)
      .waitFor();
    await settings().getByRole("button", { name: "清除残留索引" }).click();
    await settings().getByText("已关闭并清除知识库引擎（原有笔记不受任何影响）").waitFor();
    await settings()
      .getByText("尚未创建")
      .waitFor({ state: "detached" })
      .catch(() => {});
    const status = await invoke<{ dbExists: boolean; enabled: boolean }>(page, "kb_get_status");
    expect(status).toMatchObject({ dbExists: false, enabled: false });
  });
});
