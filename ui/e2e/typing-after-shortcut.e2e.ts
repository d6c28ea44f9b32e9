// Keys typed right after a shortcut go where the shortcut leads, however fast they come and however
// slowly the back end answers; a shortcut never acts behind an open dialog.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { invoke, start_app, window_started, type RunningApp } from "./support/app";
import { RequestLog } from "./support/requests";
import { create_page, stored_text, type_in_first_block, until } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

interface ListedPage {
  id: string;
  title: string;
}

const titles = async () =>
  (await invoke<ListedPage[]>(page, "list_pages")).map((listed) => listed.title).sort();

/** Holds `create_page` back until the returned release is called. */
async function hold_back_create(on: Page): Promise<() => Promise<void>> {
  let release = () => {};
  const gate = new Promise<void>((resolve) => (release = resolve));
  let passed: Promise<void> = Promise.resolve();
  const pattern = "**/ipc/create_page";
  const handler = (route: Route) => {
    passed = gate.then(() => route.continue());
    return passed;
  };
  await on.route(pattern, handler);
  return async () => {
    release();
    await passed;
    await on.unroute(pattern, handler);
  };
}

describe("keys typed right after Ctrl+N", () => {
  let run = 0;
  it.each([
    ["at once", 0, false],
    ["at 40 ms a key", 40, false],
    ["at once, the page made slowly", 0, true],
    ["at 40 ms a key, the page made slowly", 40, true],
  ])("go into the new page's title and body (%s)", async (_when, delay, slow) => {
    run += 1;
    const old = await create_page(page, `Old ${run}`);
    await type_in_first_block(page, "old body");
    await until(async () => (await stored_text(page, old)).includes("old body"));
    const before = await titles();
    const release = slow ? await hold_back_create(page) : null;

    await page.keyboard.press("Control+n");
    await page.keyboard.type(`Whale${run}`, { delay });
    await page.keyboard.press("Enter");
    await page.keyboard.type(`Body ${run}`, { delay });
    await release?.();

    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe(`Whale${run}`);
    await expect.poll(titles).toEqual([...before, `Whale${run}`].sort());
    const listed = await invoke<ListedPage[]>(page, "list_pages");
    const made = listed.find((entry) => entry.title === `Whale${run}`);
    await expect.poll(() => stored_text(page, made?.id ?? "")).toBe(`Body ${run}`);
    expect(await stored_text(page, old)).toBe("old body");
  });

  it("does nothing behind the open settings dialog", async () => {
    const log = new RequestLog(page);
    await page.keyboard.press("Control+,");
    const settings = page.getByRole("dialog", { name: "偏好设置中心" });
    await settings.waitFor();
    await page.keyboard.press("Control+n");
    await page.keyboard.type("behind");
    await log.settled();
    expect(log.count("create_page")).toBe(0);
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
    log.stop();
  });
});

describe("keys typed right after Ctrl+K", () => {
  const field = () =>
    page.getByRole("dialog", { name: "全局搜索与命令面板" }).getByLabel("搜索", { exact: true });

  it.each([
    ["at once, in the first moments of a load", 0, false],
    ["at 40 ms a key, in the first moments of a load", 40, false],
    ["at once, once the window has started", 0, true],
    ["at 40 ms a key, once the window has started", 40, true],
  ])("go into the palette's search (%s)", async (_when, delay, started) => {
    for (let attempt = 0; attempt < 3; attempt += 1) {
      await page.reload({ waitUntil: "domcontentloaded" });
      if (started) await window_started(page);
      await page.keyboard.press("Control+k");
      await page.keyboard.type("剪藏abc", { delay });
      await expect.poll(() => field().inputValue()).toBe("剪藏abc");
    }
  });
});
