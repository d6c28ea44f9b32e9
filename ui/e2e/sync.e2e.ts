// Sync between two devices through one encrypted folder, set up in the settings the way a person
// does it; a target that cannot be reached shows in the toast, the section and the status bar.
import { mkdir, mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { create_page, toast_text, tree_row, wait_for_toast } from "./support/ui";

let files: string;
let target: string;
let app: RunningApp;
let page: Page;
let other: RunningApp | null = null;

beforeAll(async () => {
  files = await mkdtemp(join(tmpdir(), "quirlo-e2e-sync-"));
  target = join(files, "网盘");
  await mkdir(target);
  const answers = join(files, "answers.txt");
  await writeFile(answers, `${target}\n`);
  // The folder picker of this journey answers from this file.
  process.env.QUIRLO_TEST_DIALOG_ANSWERS = answers;
  app = await start_app();
  delete process.env.QUIRLO_TEST_DIALOG_ANSWERS;
  page = await app.open();
});
afterAll(async () => {
  await other?.stop();
  await app.stop();
  await rm(files, { recursive: true, force: true });
});

async function sync_section() {
  const dialog = page.getByRole("dialog", { name: "偏好设置中心" });
  if ((await dialog.count()) === 0) await page.keyboard.press("Control+,");
  await dialog.getByRole("button", { name: "同步", exact: true }).click();
  return dialog;
}

const status_bar_sync = () => page.getByTestId("status-sync");

describe("sync settings", () => {
  it("syncs an encrypted folder with a second device both ways", async () => {
    await create_page(page, "第一台的笔记");
    // Local only: the status bar says nothing about sync.
    expect(await status_bar_sync().count()).toBe(0);
    const dialog = await sync_section();
    await dialog.getByRole("radio", { name: /网盘文件夹/ }).check();
    await dialog.getByRole("button", { name: "选择文件夹" }).click();
    await expect.poll(() => dialog.getByLabel("同步文件夹").inputValue()).toBe(target);

    const passphrase = dialog.getByLabel("加密密码");
    await passphrase.fill("12345");
    await dialog.getByRole("button", { name: "保存密码" }).click();
    await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("加密密码至少 6 位");
    await passphrase.fill("secret1");
    await dialog.getByRole("button", { name: "保存密码" }).click();
    await wait_for_toast(page, "已保存加密密码");
    expect(await dialog.getByRole("alert").count()).toBe(0);
    expect(await dialog.textContent()).toContain("已开启：上传前在本机加密");

    await dialog.getByRole("button", { name: "保存并启用" }).click();
    await wait_for_toast(page, "同步设置已保存");
    // Automatic sync is on by default: choosing the folder starts the first run by itself.
    await status_bar_sync().filter({ hasText: "已同步 · 刚刚" }).waitFor();
    await expect.poll(() => dialog.getByTestId("sync-status").textContent()).toContain("已加密");
    expect(await readdir(join(target, "QuirloSync"))).not.toHaveLength(0);
    await dialog.getByRole("button", { name: "立即同步" }).click();
    await wait_for_toast(page, "已是最新");

    other = await start_app();
    const second = await other.open();
    await invoke(second, "x_c1", {
      // By hand only, so no automatic run uploads its page before the run whose count is checked.
      input: { mode: "folder", folder: target, passphrase: "wrong!", autoSync: false },
    });
    await expect(invoke(second, "x_c2")).rejects.toThrow("同步密码不正确");
    await invoke(second, "x_c1", { input: { passphrase: "secret1" } });
    await invoke(second, "x_c2");
    await second.reload();
    await tree_row(second, "第一台的笔记").waitFor();
    await create_page(second, "第二台的笔记");
    await expect
      .poll(async () => (await invoke<{ uploaded: number }>(second, "x_c2")).uploaded)
      .toBeGreaterThan(0);

    // The first device's manual run brings the page in and refreshes the sidebar.
    await dialog.getByRole("button", { name: "立即同步" }).click();
    // The second device's page and its own first-run page come in.
    await wait_for_toast(page, "同步完成：");
    expect(await toast_text(page)).toMatch(/^同步完成：上传 0，下载 [12]$/);
    await tree_row(page, "第二台的笔记").waitFor();
  });

  it("shows a failing target in the toast, the section and the status bar", async () => {
    const dialog = await sync_section();
    await dialog.getByRole("radio", { name: /WebDAV/ }).check();
    // Nothing is saved yet, so automatic sync and its status stay hidden.
    expect(await dialog.getByRole("button", { name: "立即同步" }).count()).toBe(0);
    await dialog.getByRole("button", { name: "保存并启用" }).click();
    await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("请填写 WebDAV 地址");
    await dialog.getByLabel("WebDAV 地址").fill("http://127.0.0.1:9/dav/");
    await dialog.getByLabel("账号").fill("u");
    await dialog.getByLabel("密码", { exact: true }).fill("p");
    await dialog.getByRole("button", { name: "保存并启用" }).click();
    // Said in plain words; the network client's own text only behind "详情" in the section.
    const refused =
      "网络请求失败：无法连接到服务器（连接被拒绝），请检查地址和端口，并确认服务器正在运行";
    await wait_for_toast(page, "同步失败：");
    expect(await toast_text(page)).toBe(`同步失败：${refused}`);
    await status_bar_sync().filter({ hasText: "同步失败" }).waitFor();
    const shown = await status_bar_sync().getAttribute("title");
    expect(shown).toBe(`同步失败：${refused}`);
    // A manual run with the same failure toasts again and shows it in the section.
    await page.locator(".nb-toast").waitFor({ state: "detached" });
    await dialog.getByRole("button", { name: "立即同步" }).click();
    await wait_for_toast(page, "同步失败：");
    const alert = dialog.getByRole("alert");
    await expect.poll(() => alert.textContent()).toMatch(new RegExp(`^${refused}详情`));
    const detail = alert.locator(".nb-sync-error-detail code");
    expect(await detail.count()).toBe(0);
    await alert.getByRole("button", { name: "详情" }).click();
    await detail.waitFor();
    expect(await detail.textContent()).toMatch(/port 9/);
    expect(await dialog.getByText("密码（已保存，留空不修改）").count()).toBe(1);

    await dialog.getByRole("radio", { name: /仅本地/ }).check();
    await dialog.getByRole("button", { name: "改为仅本地使用" }).click();
    await wait_for_toast(page, "已切换为仅本地使用");
    await expect.poll(() => status_bar_sync().count()).toBe(0);
  });
});
