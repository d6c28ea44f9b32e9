// The history panel: a page's versions listed and previewed, and one restored into the editor.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import {
  create_page,
  editor_rows,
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

interface Version {
  id: string;
  reason: string;
}

async function open_history() {
  await page.getByRole("button", { name: "页面排版与更多操作" }).click();
  await page.getByRole("button", { name: "历史版本" }).click();
  return page.getByRole("dialog", { name: "历史版本" });
}

describe("the history panel", () => {
  it("restores the version before the first edit, then the one the restore kept", async () => {
    const pageId = await create_page(page, "Travel notes");
    await type_in_first_block(page, "first draft");
    await wait_until_saved(page);
    const versions = await invoke<Version[]>(page, "page_versions_list", { pageId });
    expect(versions.map((version) => version.reason)).toEqual(["edit"]);

    const panel = await open_history();
    expect(await panel.getByRole("heading", { level: 2 }).textContent()).toBe(
      "历史版本 · Travel notes",
    );
    const options = panel.getByRole("listbox", { name: "版本列表" }).getByRole("option");
    await expect.poll(() => options.count()).toBe(1);
    expect(await options.first().getAttribute("aria-selected")).toBe("true");
    expect(await options.first().textContent()).toContain("刚刚 · 自动保存");
    const restore = panel.getByRole("button", { name: "恢复此版本" });
    await restore.click();
    await wait_for_toast(page, "已恢复到所选版本，恢复前的内容也保存在历史里");
    await panel.waitFor({ state: "detached" });
    await expect.poll(async () => (await editor_rows(page).allTextContents()).join("")).toBe("");

    // What the restore replaced is the newest version now, and it comes back the same way.
    const again = await open_history();
    const newest = again.getByRole("option").first();
    await expect.poll(() => newest.textContent()).toContain("恢复前");
    await expect
      .poll(() => again.getByTestId("history-preview").textContent())
      .toContain("first draft");
    await again.getByRole("button", { name: "恢复此版本" }).click();
    await again.waitFor({ state: "detached" });
    await expect
      .poll(async () => (await editor_rows(page).allTextContents()).join(""))
      .toBe("first draft");
  });
});
