// Content that came from elsewhere stays inert: links open only web and mail addresses through the
// system opener, cover values cannot smuggle extra CSS, and no edit is left behind when the data
// folder changes.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Request, Route } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { failing_with } from "./support/requests";
import {
  SAVE_FAILED,
  create_page,
  rendered,
  stored_text,
  tree_row,
  type_in_first_block,
  wait_for_toast,
} from "./support/ui";

let app: RunningApp;
let page: Page;
const outside: string[] = [];

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  // Nothing may leave the machine: every request that is not for the application is recorded and
  // refused.
  await page.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => {
    outside.push(route.request().url());
    return route.abort();
  });
});
afterAll(async () => app.stop());

function link_block(id: string, href: string) {
  const content = `<a class="nb-inline-link" href="${href}">${id}</a>`;
  return { id, blockType: "paragraph", content, plainText: id, props: {}, sortOrder: 0 };
}

describe("links in content", () => {
  it("opens http, https and mailto through the system opener, reveals local files, and nothing else", async () => {
    const id = await create_page(page, "Links");
    await invoke(page, "save_page_blocks", {
      pageId: id,
      blocks: [
        link_block("script", "javascript:window.__clicked=1"),
        link_block("local", "file:///etc/passwd"),
        link_block("web", "https://example.com/page"),
        link_block("mail", "mailto:someone@example.com"),
      ],
    });
    await create_page(page, "Away");
    await tree_row(page, "Links").click();

    const opened: string[] = [];
    const record = async (route: Route) => {
      opened.push((JSON.parse(route.request().postData() ?? "{}") as { url: string }).url);
      await route.fulfill({ status: 200, contentType: "application/json", body: "null" });
    };
    const revealed: string[] = [];
    const reveal = async (route: Route) => {
      revealed.push((JSON.parse(route.request().postData() ?? "{}") as { path: string }).path);
      await route.fulfill({ status: 200, contentType: "application/json", body: "null" });
    };
    await page.route("**/ipc/open_external_url", record);
    await page.route("**/ipc/open_path_in_explorer", reveal);
    for (const name of ["script", "local", "web", "mail"]) {
      await page.locator(".nb-page-view .nb-editor-editable a", { hasText: name }).click();
    }
    await expect
      .poll(() => opened)
      .toEqual(["https://example.com/page", "mailto:someone@example.com"]);
    expect(revealed).toEqual(["/etc/passwd"]);
    expect(
      await page.evaluate(() => (window as unknown as { __clicked?: number }).__clicked),
    ).toBeUndefined();
    await page.unroute("**/ipc/open_external_url", record);
    await page.unroute("**/ipc/open_path_in_explorer", reveal);
  });
});

describe("page covers", () => {
  const cover = () => page.locator('[data-testid="page-cover"]');

  it("keeps a quote in an image address inside its url()", async () => {
    const id = await create_page(page, "Cover");
    await invoke(page, "update_page", {
      id,
      patch: { cover: 'https://example.com/a.png") , url("https://evil.test/track' },
    });
    await create_page(page, "Cover away");
    await tree_row(page, "Cover").click();
    // One background layer whose address is the whole value, quote and all.
    const layers = await cover().evaluate((element) => {
      const style = getComputedStyle(element);
      return [style.backgroundRepeat, style.backgroundImage];
    });
    expect(layers).toEqual([
      "no-repeat",
      'url("https://example.com/a.png%22)%20,%20url(%22https://evil.test/track")',
    ]);
    await rendered(page);
    expect(outside.filter((url) => url.startsWith("https://evil.test"))).toEqual([]);
  });

  it.each([
    ["a CSS url() outside an image address", "url(https://evil.test/track)"],
    ["a data address that is not an image", "data:text/html,<b>x</b>"],
    ["a value that ends the declaration", "red; position: fixed"],
  ])("refuses %s", async (_name, value) => {
    const id = (await tree_row(page, "Cover").getAttribute("data-page-row-id")) ?? "";
    await invoke(page, "update_page", { id, patch: { cover: value } });
    await tree_row(page, "Cover away").click();
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Cover away");
    await tree_row(page, "Cover").click();
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Cover");
    expect(await cover().count()).toBe(0);
  });

  it("draws a swatch as a gradient", async () => {
    await page.locator(".nb-page-header").hover();
    await page.getByRole("button", { name: "添加封面" }).click();
    await expect
      .poll(() => cover().evaluate((element) => getComputedStyle(element).backgroundImage))
      .toContain("linear-gradient");
  });
});

describe("changing the data folder", () => {
  let folder: string;
  beforeAll(async () => {
    folder = await mkdtemp(join(tmpdir(), "quirlo-e2e-moved-"));
  });
  afterAll(async () => rm(folder, { recursive: true, force: true }));

  async function change_folder(target: string) {
    await page.keyboard.press("Control+,");
    const dialog = page.getByRole("dialog", { name: "偏好设置中心" });
    await dialog.getByLabel("新的数据存储目录").fill(target);
    await dialog.getByRole("button", { name: "更改路径并迁移现有数据" }).click();
    return dialog;
  }

  it("refuses the change while an edit cannot be saved", async () => {
    await create_page(page, "Unsaved");
    const sent: string[] = [];
    const listen = (request: Request) => sent.push(request.url().split("/ipc/")[1] ?? "");
    page.on("request", listen);
    const fail = failing_with("IO error: disk full");
    await page.route("**/ipc/save_page_blocks", fail);
    await type_in_first_block(page, "not yet stored");
    await wait_for_toast(page, SAVE_FAILED);

    const dialog = await change_folder(join(folder, "never"));
    await dialog.getByText(`更改存储目录失败：${SAVE_FAILED}`).waitFor();
    expect(sent).not.toContain("update_storage_config");
    page.off("request", listen);
    await page.unroute("**/ipc/save_page_blocks", fail);
    await page.keyboard.press("Escape");
  });

  it("writes pending edits before the folder changes and finds them in the new folder", async () => {
    const id = (await tree_row(page, "Unsaved").getAttribute("data-page-row-id")) ?? "";
    const sent: string[] = [];
    const listen = (request: Request) => sent.push(request.url().split("/ipc/")[1] ?? "");
    page.on("request", listen);
    const target = join(folder, "data");
    const dialog = await change_folder(target);
    await dialog.getByText(/^存储路径已切换至 /).waitFor();
    page.off("request", listen);
    expect(sent.indexOf("save_page_blocks")).toBeGreaterThanOrEqual(0);
    expect(sent.indexOf("save_page_blocks")).toBeLessThan(sent.indexOf("update_storage_config"));
    await page.keyboard.press("Escape");
    await expect.poll(() => stored_text(page, id)).toBe("not yet stored");
    const info = await invoke<{ activeDataDir: string }>(page, "get_storage_info");
    expect(info.activeDataDir.startsWith(target)).toBe(true);
  });
});
