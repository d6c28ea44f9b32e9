// The page header's icon picker and the status bar's counter and writing statistics.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { create_page, setting, type_in_first_block, wait_until_saved } from "./support/ui";

let app: RunningApp;
let page: Page;
let pageId: string;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  pageId = await create_page(page, "Icons and counts");
});
afterAll(async () => app.stop());

async function stored_icon(): Promise<string> {
  const detail = await invoke<{ page: { icon: string } }>(page, "get_page_detail", { id: pageId });
  return detail.page.icon;
}

describe("icon picker", () => {
  const picker = () => page.getByRole("dialog", { name: "选择页面图标" });

  it("finds line icons by a Chinese word and recolours the current icon in place", async () => {
    await page.getByRole("button", { name: "点击更换页面图标" }).click();
    // The page starts with an emoji, so the picker opens on the emoji tab.
    await picker().getByRole("tab", { name: "表情", selected: true }).waitFor();
    await picker().getByRole("tab", { name: "图标" }).click();
    await picker().getByPlaceholder("搜索图标，中英文都可以：文件、日历、rocket…").fill("日历");
    const cells = picker().locator(".nb-iconpick-cell");
    await expect
      .poll(() => cells.evaluateAll((all) => all.map((cell) => cell.getAttribute("title"))))
      .toContain("calendar days");
    await picker().locator('.nb-iconpick-cell[title="calendar days"]').click();
    await picker().waitFor({ state: "detached" });
    await expect.poll(stored_icon).toBe("lucide:CalendarDays");

    await page.getByRole("button", { name: "点击更换页面图标" }).click();
    await picker().getByRole("button", { name: "红色" }).click();
    await expect.poll(stored_icon).toBe("lucide:CalendarDays:#d44c47");
    expect(await picker().count()).toBe(1);
  });

  it("picks an emoji and removes the icon back to the default", async () => {
    await picker().getByRole("tab", { name: "表情" }).click();
    await picker().getByPlaceholder("搜索表情：笔记、目标、coffee…").fill("rocket");
    await picker().locator(".nb-iconpick-cell", { hasText: "🚀" }).click();
    await expect.poll(stored_icon).toBe("🚀");
    await page.getByRole("button", { name: "点击更换页面图标" }).click();
    await picker().getByRole("button", { name: "移除" }).click();
    await expect.poll(stored_icon).toBe("📄");
  });
});

describe("window buttons", () => {
  it("are not drawn in a browser tab, where they could not act", async () => {
    await page.locator(".nb-topbar").waitFor();
    expect(await page.locator(".nb-winctl").count()).toBe(0);
    expect(await page.evaluate(() => document.body.classList.contains("has-window-controls"))).toBe(
      false,
    );
  });
});

describe("status bar", () => {
  it("counts words, characters and reading time", async () => {
    await type_in_first_block(page, "写作 statistics here");
    await wait_until_saved(page);
    await expect
      .poll(() => page.getByTestId("word-counter").textContent())
      .toBe("字数 4 · 字符 18 · 约 1 分钟阅读");
  });

  it("shows today's typed words and keeps a page goal", async () => {
    await page.getByTestId("word-counter").click();
    const stats = page.getByRole("dialog", { name: "写作统计" });
    await expect
      .poll(() => stats.locator(".nb-wstats-figures strong").first().textContent())
      .toBe("4");
    await stats.getByPlaceholder("例如 2000").fill("40");
    await stats.getByPlaceholder("例如 2000").press("Enter");
    await expect.poll(() => setting(page, "wordGoals")).toBe(JSON.stringify({ [pageId]: 40 }));
    await stats.getByText("4 / 40（10%）").waitFor();
    await page.keyboard.press("Escape");
    expect(await page.getByTestId("word-counter").textContent()).toBe("4 / 40 字 · 约 1 分钟阅读");
  });
});
