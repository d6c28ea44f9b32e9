// The command palette: search with highlighted matches, the type: and updated: filters, keyboard
// selection, actions, and snippets that show markup as text.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, window_started, type RunningApp } from "./support/app";
import { create_page, type_in_first_block, wait_until_saved } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  await create_page(page, "周会纪要");
  await type_in_first_block(page, "本周会议讨论发布计划");
  await wait_until_saved(page);
  await create_page(page, "Markup note");
  await type_in_first_block(page, 'see <img src=x onerror="window.__hacked=1"> here');
  await wait_until_saved(page);
  await invoke(page, "create_page", { input: { title: "会议室预订", pageType: "database" } });
});
afterAll(async () => app.stop());

const palette = () => page.getByRole("dialog", { name: "全局搜索与命令面板" });
const result_titles = () => palette().locator(".nb-cmd-row .nb-cmd-title").allTextContents();

async function open_palette(query: string) {
  if ((await palette().count()) === 0) await page.keyboard.press("Control+K");
  const input = palette().getByLabel("搜索", { exact: true });
  await input.fill(query);
}

describe("command palette", () => {
  it("opens with Ctrl+K on the recent pages and closes with Escape", async () => {
    await page.keyboard.press("Control+K");
    await palette().locator(".nb-cmd-group", { hasText: "最近访问与更新" }).waitFor();
    await page.keyboard.press("Escape");
    await palette().waitFor({ state: "detached" });
  });

  it("marks the matched words in titles and snippets", async () => {
    await open_palette("会议");
    await palette().locator(".nb-cmd-group", { hasText: "匹配结果" }).waitFor();
    await expect.poll(result_titles).toContain("会议室预订数据库");
    const marks = await palette().locator("mark.nb-cmd-mark").allTextContents();
    expect(marks.length).toBeGreaterThan(0);
    expect(new Set(marks)).toEqual(new Set(["会议"]));
  });

  it.each([
    ["type:db 会议", ["会议室预订数据库"]],
    ["类型：文档 会议", ["周会纪要"]],
  ])("filters %s", async (query, titles) => {
    await open_palette(query);
    await expect
      .poll(async () => (await result_titles()).filter((title) => title.includes("会")))
      .toEqual(titles);
    await palette().getByText("已按搜索框里的条件筛选").waitFor();
    expect(await palette().getByRole("button", { name: "数据库", exact: true }).isDisabled()).toBe(
      true,
    );
  });

  it("keeps an unknown filter word in the search text", async () => {
    await open_palette("updated:someday");
    await palette().getByText("未找到与「updated:someday」匹配的页面或笔记内容").waitFor();
  });

  it("shows markup in a snippet as plain text", async () => {
    await open_palette("onerror");
    const snippet = palette().locator(".nb-cmd-snippet", { hasText: "<img" });
    await snippet.waitFor();
    expect(await palette().locator(".nb-cmd-list img").count()).toBe(0);
    expect(
      await page.evaluate(() => (window as unknown as { __hacked?: number }).__hacked),
    ).toBeUndefined();
  });

  it("opens the selected result with the keyboard", async () => {
    await open_palette("周会纪要");
    await expect.poll(result_titles).toContain("周会纪要");
    await page.keyboard.press("Enter");
    await palette().waitFor({ state: "detached" });
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("周会纪要");
  });

  it("runs an action", async () => {
    await open_palette("深色");
    await palette().locator(".nb-cmd-row", { hasText: "切换至深色模式" }).click();
    await expect
      .poll(() => page.evaluate(() => document.documentElement.dataset.theme))
      .toBe("dark");
  });
});

describe("typing at once", () => {
  // The palette's field takes the words typed right after the shortcut, however soon they come:
  // a shortcut pressed while the window starts is answered once it has.
  it.each([
    ["while the window starts", false],
    ["once it has started", true],
  ])("keeps what is typed right after Ctrl+K %s", async (_when, started) => {
    const field = palette().getByLabel("搜索", { exact: true });
    for (let attempt = 0; attempt < 5; attempt += 1) {
      await page.reload();
      await page.locator(".nb-app-shell").waitFor();
      if (started) await window_started(page);
      await page.keyboard.press("Control+K");
      await page.keyboard.type("剪藏");
      await expect.poll(() => field.inputValue()).toBe("剪藏");
    }
  });
});
