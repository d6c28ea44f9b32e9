// The sync server from the interface, against the Python test server (it checks every request's
// signature): registering, signing in, the account's usage line, signing out, a sync in server
// mode, and publishing a page as a web page.
import { spawn, type ChildProcess } from "node:child_process";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import {
  create_page,
  setting,
  toast_text,
  type_in_first_block,
  wait_for_toast,
  wait_until_saved,
} from "./support/ui";

const SERVER_SCRIPT = resolve(
  dirname(fileURLToPath(import.meta.url)),
  "../../tests/sync_server/server.py",
);

let server: ChildProcess;
let serverUrl: string;
let app: RunningApp;
let page: Page;

function start_sync_server(): Promise<string> {
  server = spawn("python3", [SERVER_SCRIPT], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((done, fail) => {
    server.stdout?.once("data", (chunk: Buffer) =>
      done(`http://127.0.0.1:${chunk.toString("utf8").trim()}`),
    );
    server.once("exit", (code) => fail(new Error(`the sync server ended with ${String(code)}`)));
  });
}

async function control<T>(what: string, body?: unknown): Promise<T> {
  const reply = await fetch(`${serverUrl}/_test/${what}`, {
    method: body === undefined ? "GET" : "POST",
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return (await reply.json()) as T;
}

beforeAll(async () => {
  serverUrl = await start_sync_server();
  app = await start_app();
  page = await app.open();
});
afterAll(async () => {
  await app.stop();
  server.kill();
});

async function open_sync_settings(): Promise<Locator> {
  await page.keyboard.press("Control+,");
  const dialog = page.getByRole("dialog", { name: "偏好设置中心" });
  await dialog.getByRole("button", { name: "同步", exact: true }).click();
  return dialog;
}

async function close_settings(dialog: Locator) {
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
}

describe("the sync server account", () => {
  it("registers with a password of eight or more, shows the usage, signs out and in", async () => {
    const dialog = await open_sync_settings();
    await dialog.getByRole("radio", { name: /自建服务器/ }).check();
    await dialog.getByLabel("服务器地址").fill(` ${serverUrl}/ `);
    await dialog.getByLabel("邮箱", { exact: true }).fill(" Reader@Example.com ");
    const register = dialog.getByRole("button", { name: "注册新账号" });
    await dialog.getByLabel("密码", { exact: true }).fill("1234567");
    expect(await register.isDisabled()).toBe(true);
    await dialog.getByLabel("密码", { exact: true }).fill("12345678");
    await register.click();
    await wait_for_toast(page, "注册成功，已登录");
    // The server keeps addresses in lower case: the panel shows what it answered.
    await dialog.getByText("reader@example.com", { exact: true }).waitFor();
    // Automatic sync starts with the new mode, so a few bytes may be in use already.
    await dialog.getByText(/^已登录 · 已用 \d+ B \/ 1\.00 GB$/).waitFor();
    expect(await dialog.getByRole("progressbar", { name: "已用空间" }).count()).toBe(1);
    expect(await setting(page, "sync.server.url")).toBe(serverUrl);
    expect(await setting(page, "sync.mode")).toBe("server");

    await dialog.getByRole("button", { name: "退出登录" }).click();
    await dialog.getByRole("button", { name: "登录", exact: true }).waitFor();
    await dialog.getByLabel("邮箱", { exact: true }).fill("reader@example.com");
    await dialog.getByLabel("密码", { exact: true }).fill("wrong password");
    await dialog.getByLabel("密码", { exact: true }).press("Enter");
    await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("邮箱或密码不正确");
    await dialog.getByLabel("密码", { exact: true }).fill("12345678");
    await dialog.getByLabel("密码", { exact: true }).press("Enter");
    await wait_for_toast(page, "已登录");
    await dialog.getByText(/^已登录 · 已用/).waitFor();
    expect(await dialog.getByLabel("密码", { exact: true }).count()).toBe(0);
    await close_settings(dialog);
  });

  it("syncs now in server mode and the usage line follows", async () => {
    const pageId = await create_page(page, "同步到服务器");
    await type_in_first_block(page, "on the server");
    await wait_until_saved(page);
    const dialog = await open_sync_settings();
    await dialog.getByRole("button", { name: "立即同步" }).click();
    await expect.poll(() => toast_text(page)).toMatch(/^同步完成：上传 \d+，下载 0$/);
    const files = await control<Record<string, number>>("files", { email: "reader@example.com" });
    expect(Object.keys(files).some((key) => key.startsWith(`pages/${pageId}~`))).toBe(true);
    await close_settings(dialog);
    const again = await open_sync_settings();
    await again.getByText(/^已登录 · 已用 [1-9][\d.]* (B|KB)/).waitFor();
    await close_settings(again);
  });
});

describe("publishing a page", () => {
  async function open_publish(): Promise<Locator> {
    await page.getByRole("button", { name: "页面排版与更多操作" }).click();
    await page.getByRole("button", { name: "发布为网页…" }).click();
    return page.getByRole("dialog", { name: "发布为网页" });
  }

  it("publishes, shows and copies the address, and takes the page down", async () => {
    const pageId = await create_page(page, "公开的页面");
    await type_in_first_block(page, "hello from the web");
    await wait_until_saved(page);
    const dialog = await open_publish();
    await dialog.getByRole("button", { name: "发布", exact: true }).click();
    const address = dialog.getByLabel("网页地址");
    await address.waitFor();
    const url = await address.inputValue();
    expect(url).toMatch(new RegExp(`^${serverUrl}/p/[0-9a-f]+$`));
    const served = await (await fetch(url)).text();
    expect(served).toContain("hello from the web");
    await dialog.getByRole("button", { name: "复制链接" }).click();
    await dialog.getByRole("button", { name: "已复制" }).waitFor();
    await dialog.getByRole("button", { name: "关闭" }).click();

    // Opened again, it knows the address without asking the server.
    const again = await open_publish();
    expect(await again.getByLabel("网页地址").inputValue()).toBe(url);
    await again.getByRole("button", { name: "取消发布" }).click();
    await again.getByRole("button", { name: "发布", exact: true }).waitFor();
    expect((await fetch(url)).status).toBe(404);
    expect(await invoke(page, "published_page_url", { pageId })).toBe(null);
    await again.getByRole("button", { name: "关闭" }).click();
  });

  it("asks for a sync server outside server mode and leads to the sync settings", async () => {
    await invoke(page, "x_c1", { input: { mode: "local" } });
    const dialog = await open_publish();
    await dialog.getByRole("button", { name: "发布", exact: true }).click();
    await expect
      .poll(() => dialog.getByRole("alert").textContent())
      .toBe("发布网页需要栖页同步服务器（自建或官方）。请先到「偏好设置 → 同步」选择并登录");
    await dialog.getByRole("button", { name: "去设置同步" }).click();
    const settings = page.getByRole("dialog", { name: "偏好设置中心" });
    await settings.getByRole("heading", { name: "同步" }).waitFor();
  });
});
