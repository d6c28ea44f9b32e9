// A button's tooltip is gone while the menu, popover or dialog it opened is open (a tooltip shows
// below the pointer, over the first items), and is back once that closes.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { start_app, type RunningApp, window_started } from "./support/app";
import { store_page, tree_row, until } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  await store_page(page, "提示页", [{ blockType: "todo", content: "交房租" }]);
  await page.reload();
  await window_started(page);
  await tree_row(page, "提示页").click();
  await until(async () => (await page.locator(".nb-page-title").inputValue()) === "提示页");
});
afterAll(async () => app.stop());

interface Opener {
  name: string;
  button: () => Locator;
  tooltip: string;
  /** What it opens, and the first item of that. */
  opened: () => Locator;
  first: () => Locator;
}

const OPENERS: Opener[] = [
  {
    name: "the to-do's reminder chip",
    button: () => page.locator(".nb-todo-due"),
    tooltip: "设置提醒时间",
    opened: () => page.getByRole("dialog", { name: "设置提醒时间" }),
    first: () => page.locator(".nb-due-picker-presets button").first(),
  },
  {
    name: "the page menu's button",
    button: () => page.getByRole("button", { name: "页面排版与更多操作" }),
    tooltip: "页面排版与更多操作",
    opened: () => page.getByRole("menu", { name: "页面排版与更多操作" }),
    first: () => page.locator(".nb-page-menu .nb-menu-hint").first(),
  },
  {
    name: "the daily notes' calendar button",
    button: () => page.getByRole("button", { name: "每日笔记日历" }),
    tooltip: "按日期打开每日笔记",
    opened: () => page.locator(".nb-day-calendar"),
    first: () => page.locator(".nb-day-calendar button").first(),
  },
];

/** Whether the element itself is what the page shows at its centre. */
const on_top = (item: Locator) =>
  item.evaluate((element) => {
    const box = element.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return hit !== null && (hit === element || element.contains(hit));
  });

describe("tooltips of buttons that open something", () => {
  it.each(OPENERS)("$name has none while what it opened is open", async (opener) => {
    const button = opener.button();
    await button.hover();
    expect(await button.getAttribute("title")).toBe(opener.tooltip);
    await button.click();
    await opener.opened().waitFor();
    await button.hover({ position: { x: 2, y: 2 } });
    expect(await button.getAttribute("title")).toBeNull();
    expect(await on_top(opener.first())).toBe(true);
    await button.click();
    await opener.opened().waitFor({ state: "detached" });
    expect(await button.getAttribute("title")).toBe(opener.tooltip);
  });
});
