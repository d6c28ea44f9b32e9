// The start's first reads: asked by the page before the interface's code has arrived, and each
// asked once, the interface taking the answers instead of asking again.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { invoke, start_app, type RunningApp } from "./support/app";
import { RequestLog } from "./support/requests";

const WELCOME = "欢迎使用 栖页 (Quirlo)";

let app: RunningApp;

beforeAll(async () => {
  app = await start_app();
});
afterAll(async () => app.stop());

/**
 * Loads the interface with `files` (its main module unless told) held until `list_pages` is
 * asked; its log.
 */
async function load_holding_the_interface(files = /\/assets\/mount-[^/]*\.js$/) {
  const page = await app.context.newPage();
  const log = new RequestLog(page);
  let release = () => {};
  const held = new Promise<void>((done) => (release = done));
  await page.route(files, async (route) => {
    await held;
    await route.continue();
  });
  const listAsked = page.waitForRequest((request) => request.url().endsWith("/ipc/list_pages"));
  await page.goto(app.url, { waitUntil: "commit" });
  // What the route holds cannot have arrived.
  await listAsked;
  release();
  await page.locator(".nb-page-tree .nb-tree-title", { hasText: WELCOME }).first().waitFor();
  await page.locator(".nb-page-title").waitFor();
  await log.settled();
  return { page, log };
}

describe("the start's reads", () => {
  it("ask the page list once, before the interface's code has arrived", async () => {
    const { page, log } = await load_holding_the_interface();
    expect(log.count("list_pages")).toBe(1);
    expect(log.count("list_trashed_pages")).toBe(1);
    expect(log.count("get_storage_info")).toBe(1);
    // The next start opens this page again.
    await expect
      .poll(() =>
        invoke<Record<string, string>>(page, "get_settings").then((s) => s.lastActivePageId),
      )
      .toBeTruthy();
    await page.close();
  });

  it.each([
    ["the page's style sheets", /\/assets\/[^/]*\.css$/],
    // The start's script is written into the page: it waits for no file of its own.
    ["any of the page's files", /\/assets\//],
  ])("ask the page list before %s have arrived", async (_, files) => {
    const { page, log } = await load_holding_the_interface(files);
    expect(log.count("list_pages")).toBe(1);
    await page.close();
  });

  it("ask the page the last session showed once, with the lists", async () => {
    const { page, log } = await load_holding_the_interface();
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe(WELCOME);
    expect(log.count("get_page_detail")).toBe(1);
    expect(log.count("list_pages")).toBe(1);
    await page.close();
  });
});
