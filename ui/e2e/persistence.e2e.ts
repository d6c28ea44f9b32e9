// Nothing typed is lost: edits are saved after a pause, written before a page switch, kept and
// retried when a save fails, and still there after a reload.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Dialog, Page, Request, Route } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import {
  create_page,
  SAVE_FAILED,
  stored_text,
  tree_row,
  type_in_first_block,
  wait_for_toast,
  wait_until_saved,
} from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

describe("saving", () => {
  it("saves after the pause and shows the text after a reload", async () => {
    const id = await create_page(page, "Diary");
    await type_in_first_block(page, "first line");
    await page.keyboard.press("Enter");
    await page.keyboard.type("second line");
    await wait_until_saved(page);
    expect(await stored_text(page, id)).toBe("first line\nsecond line");

    await page.reload();
    await tree_row(page, "Diary").click();
    await expect
      .poll(() => page.locator(".nb-page-view .nb-editor-block").allTextContents())
      .toEqual(["first line", "second line"]);
  });

  it("sends each save as the JSON text of its arguments, with the blocks typed in before", async () => {
    const id = await create_page(page, "Kept blocks");
    const texts = ['say "hi" \\ 中文 😀', "second\tline", "third 'quoted' line"];
    const blocks = texts.map((text, at) => ({
      id: `kept-${at}`,
      blockType: at === 1 ? "todo" : "paragraph",
      content: text,
      plainText: text,
      props: at === 1 ? { checked: true } : {},
      sortOrder: at,
    }));
    await invoke(page, "save_page_blocks", { pageId: id, blocks });
    await create_page(page, "Kept elsewhere");
    const bodies: string[] = [];
    const record = (request: Request) => {
      if (request.url().endsWith("/ipc/save_page_blocks")) bodies.push(request.postData() ?? "");
    };
    page.on("request", record);
    await tree_row(page, "Kept blocks").click();
    const editable = (at: number) =>
      page.locator(`.nb-page-view [data-block-editable-id="kept-${at}"]`);
    for (const at of [0, 2]) {
      await editable(at).click();
      await page.keyboard.press("End");
      await page.keyboard.type(` +${at}`);
      await expect.poll(() => bodies.at(-1) ?? "").toContain(`+${at}`);
    }
    page.off("request", record);
    await expect
      .poll(() => stored_text(page, id))
      .toBe([`${texts[0]} +0`, texts[1], `${texts[2]} +2`].join("\n"));
    const last = JSON.parse(bodies.at(-1) ?? "") as { pageId: string; blocks: unknown[] };
    expect(last.pageId).toBe(id);
    expect(last.blocks).toHaveLength(3);
    for (const body of bodies) expect(body).toBe(JSON.stringify(JSON.parse(body)));
  });

  it("writes the open page before another one is loaded", async () => {
    const first = await create_page(page, "Switch from");
    await create_page(page, "Switch to");
    await tree_row(page, "Switch from").click();
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Switch from");
    await type_in_first_block(page, "typed just before switching");
    await tree_row(page, "Switch to").click();
    // The other page shows only after the pending save was written.
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Switch to");
    expect(await stored_text(page, first)).toBe("typed just before switching");
  });

  it("writes a title typed just before switching pages", async () => {
    const id = await create_page(page, "Title draft");

    await create_page(page, "Elsewhere");
    await tree_row(page, "Title draft").click();
    const field = page.locator(".nb-page-title");
    await expect.poll(() => field.inputValue()).toBe("Title draft");
    await field.fill("Title final");
    await tree_row(page, "Elsewhere").click();
    await tree_row(page, "Title final").waitFor();
    const detail = await page.evaluate(
      (pageId) =>
        (
          window as unknown as {
            __QUIRLO_SHELL__: {
              invoke(n: string, a: unknown): Promise<{ page: { title: string } }>;
            };
          }
        ).__QUIRLO_SHELL__.invoke("get_page_detail", { id: pageId }),
      id,
    );
    expect(detail.page.title).toBe("Title final");
  });

  it("keeps a failed save and writes it on the next page switch", async () => {
    const id = await create_page(page, "Flaky disk");
    await create_page(page, "Other page");
    await tree_row(page, "Flaky disk").click();
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Flaky disk");

    let failing = true;
    const fail_saves = (route: Route) =>
      failing
        ? route.fulfill({
            status: 400,
            contentType: "text/plain; charset=utf-8",
            body: "IO error: disk full",
          })
        : route.continue();
    await page.route("**/ipc/save_page_blocks", fail_saves);
    await type_in_first_block(page, "must survive");
    await wait_for_toast(page, SAVE_FAILED);
    expect(await stored_text(page, id)).toBe("");
    expect(await page.locator('[data-testid="save-state"]').textContent()).toContain("保存中");

    failing = false;
    await tree_row(page, "Other page").click();
    await expect.poll(() => stored_text(page, id)).toBe("must survive");
    await page.unroute("**/ipc/save_page_blocks", fail_saves);
  });

  it("retries a failed save when the window is closed", async () => {
    const id = await create_page(page, "Closing");
    let failures = 0;
    const fail_once = (route: Route) => {
      if (failures > 0) return route.continue();
      failures += 1;
      return route.fulfill({
        status: 400,
        contentType: "text/plain; charset=utf-8",
        body: "IO error: busy",
      });
    };
    await page.route("**/ipc/save_page_blocks", fail_once);
    await page.locator(".nb-toast").waitFor({ state: "detached" });
    await type_in_first_block(page, "written on close");
    await wait_for_toast(page, SAVE_FAILED);
    // The browser asks before leaving while work is pending; the flush runs meanwhile.
    const prompt = new Promise<Dialog>((resolve) => page.once("dialog", resolve));
    await page.close({ runBeforeUnload: true });
    const dialog = await prompt;
    expect(dialog.type()).toBe("beforeunload");
    const reader = await app.open();
    await expect.poll(() => stored_text(reader, id)).toBe("written on close");
    await dialog.accept();
    page = reader;
  });
});
