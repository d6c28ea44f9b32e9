// A page protected with a password: only ciphertext reaches the back end, the page asks for the
// password after a reload, and removing the protection stores the text in the clear again.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Request } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import {
  create_page,
  tree_row,
  type_in_first_block,
  wait_for_toast,
  wait_until_saved,
} from "./support/ui";

interface StoredBlock {
  blockType: string;
  content: string;
  plainText: string;
  props: Record<string, unknown>;
}

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

async function stored_blocks(pageId: string): Promise<StoredBlock[]> {
  const detail = await invoke<{ blocks: StoredBlock[] }>(page, "get_page_detail", { id: pageId });
  return detail.blocks;
}

function expect_one_envelope(blocks: StoredBlock[]): void {
  expect(blocks).toHaveLength(1);
  expect(blocks[0]).toMatchObject({ blockType: "code", props: { language: "quirlo-encrypted" } });
  expect(blocks[0]?.content).not.toContain("hidden words");
}

async function page_menu(entry: string): Promise<void> {
  await page.getByRole("button", { name: "页面排版与更多操作" }).click();
  await page.getByRole("button", { name: entry }).click();
}

async function fill_dialog(name: string, fields: Record<string, string>, confirm: string) {
  const dialog = page.getByRole("dialog", { name });
  for (const [label, value] of Object.entries(fields)) {
    await dialog.getByLabel(label, { exact: true }).fill(value);
  }
  await dialog.getByRole("button", { name: confirm }).click();
  return dialog;
}

async function unlock_with(password: string): Promise<void> {
  const field = page.getByLabel("笔记密码");
  await field.fill(password);
  await field.press("Enter");
}

describe("page encryption", () => {
  it("encrypts, asks for the password after a reload and decrypts again", async () => {
    const id = await create_page(page, "Secret diary");
    await type_in_first_block(page, "my hidden words");
    await wait_until_saved(page);

    const saves: StoredBlock[][] = [];
    const record = (request: Request) => {
      if (request.url().endsWith("/ipc/save_page_blocks")) {
        saves.push((request.postDataJSON() as { blocks: StoredBlock[] }).blocks);
      }
    };
    page.on("request", record);
    await page_menu("加密此页…");
    // Backups taken before keep the plain text, and the dialog says so.
    await expect
      .poll(() => page.getByRole("dialog", { name: "加密此页" }).textContent())
      .toContain("加密前做的备份里仍有这一页的明文");
    const dialog = await fill_dialog(
      "加密此页",
      { 新密码: "secret1", 确认新密码: "secret1", 密码提示: "the usual" },
      "加密",
    );
    await wait_for_toast(page, "已加密。本次运行期间保持解锁，可在「更多」里立即重新锁定");
    await dialog.waitFor({ state: "detached" });
    page.off("request", record);

    expect(saves).toHaveLength(1);
    expect_one_envelope(saves[0] ?? []);
    expect(saves[0]?.[0]?.plainText).toBe("");
    expect_one_envelope(await stored_blocks(id));
    expect(await invoke<unknown[]>(page, "page_versions_list", { pageId: id })).toEqual([]);
    // The page stays unlocked, and what is typed now is stored encrypted too.
    await type_in_first_block(page, " and more");
    await wait_until_saved(page);
    expect_one_envelope(await stored_blocks(id));

    await page.reload();
    await page.getByText("「Secret diary」已加密").waitFor();
    await page.getByText("密码提示：the usual").waitFor();
    await unlock_with("wrong password");
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("密码不对，再试一次");
    expect(await page.getByLabel("笔记密码").inputValue()).toBe("");

    await unlock_with("secret1");
    await page.getByText("my hidden words and more").waitFor();
  });

  it("locks every page again with the lock-now shortcut", async () => {
    await page.keyboard.press("Control+Alt+K");
    await wait_for_toast(page, "已重新锁上所有加密笔记");
    await page.getByLabel("笔记密码").waitFor();
    expect(await page.getByText("my hidden words").count()).toBe(0);
    await unlock_with("secret1");
    await page.getByText("my hidden words and more").waitFor();
  });

  it("stores the text in the clear after removing the encryption", async () => {
    page.once("dialog", (confirm) => void confirm.accept());
    await page_menu("取消加密…");
    await wait_for_toast(page, "已取消加密");
    await page.reload();
    await page.getByText("my hidden words and more").waitFor();
    expect(await page.getByLabel("笔记密码").count()).toBe(0);
  });

  it("changes the password and says so when the old versions stay", async () => {
    await create_page(page, "Second secret");
    await type_in_first_block(page, "second text");
    await wait_until_saved(page);
    await page_menu("加密此页…");
    await fill_dialog("加密此页", { 新密码: "first pass", 确认新密码: "first pass" }, "加密");
    await wait_for_toast(page, "已加密");

    await page.route("**/ipc/page_versions_clear", (route) =>
      route.fulfill({ status: 400, contentType: "text/plain", body: "IO error: disk full" }),
    );
    await page_menu("修改此页密码…");
    const fields = { 当前密码: "not it", 新密码: "second pass", 确认新密码: "second pass" };
    const dialog = await fill_dialog("修改此页密码", fields, "修改密码");
    await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("当前密码不对");
    await dialog.getByLabel("当前密码").fill("first pass");
    await dialog.getByRole("button", { name: "修改密码" }).click();
    await wait_for_toast(
      page,
      "密码已修改，但历史版本没能清除，旧版本里仍有明文：IO error: disk full",
    );
    await page.unroute("**/ipc/page_versions_clear");

    await page_menu("立即重新锁定加密页");
    await unlock_with("first pass");
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("密码不对，再试一次");
    await unlock_with("second pass");
    await page.getByText("second text").waitFor();
  });

  it("keeps an encrypted page out of the split pane", async () => {
    await create_page(page, "Beside it");
    await tree_row(page, "Second secret").click({ modifiers: ["Alt"] });
    const pane = page.locator(".nb-split-pane");
    await pane.getByText("这是加密笔记，请在左侧打开并输入密码。").waitFor();
    expect(await pane.locator(".nb-editor-block").count()).toBe(0);
    await pane.getByRole("button", { name: "在左侧打开", exact: true }).click();
    await pane.waitFor({ state: "detached" });
    await page.getByText("second text").waitFor();
  });
});
