// The update notice and card against a loopback release feed: the notice after start, skipping a
// version, the card's answer with its notes as text, and the automatic check switched off.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { start_app, type RunningApp, window_started } from "./support/app";
import { RequestLog } from "./support/requests";

let app: RunningApp;
let page: Page;
let server: Server;
let latest = "v9.0.0";
let requests = 0;

function release() {
  return JSON.stringify({
    tag_name: latest,
    body: "<b>faster</b> start",
    html_url: "http://127.0.0.1:9/release",
    published_at: "2026-11-02T08:00:00Z",
    assets: [
      { name: "quirlo.dmg", browser_download_url: "http://127.0.0.1:9/mac", size: 1 },
      {
        name: "quirlo_amd64.deb",
        browser_download_url: "http://127.0.0.1:9/deb",
        size: 31_457_280,
      },
    ],
  });
}

beforeAll(async () => {
  server = createServer((_request, response) => {
    requests += 1;
    response.writeHead(200, { "content-type": "application/json" });
    response.end(release());
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  process.env.QUIRLO_UPDATE_URL = `http://127.0.0.1:${port}/feed`;
  app = await start_app();
  delete process.env.QUIRLO_UPDATE_URL;
  page = await app.open();
});
afterAll(async () => {
  await app.stop();
  await new Promise((done) => server.close(done));
});

const notice = () => page.locator(".nb-update-toast");
// The notice's waits after start: the first check, and the retry after a failed one.
const FIRST_CHECK_MS = 1500;
const RETRY_MS = 12_000;

async function about_section() {
  const dialog = page.getByRole("dialog", { name: "偏好设置中心" });
  await page.keyboard.press("Control+,");
  await dialog.getByRole("button", { name: "关于软件", exact: true }).click();
  return dialog;
}

async function reload_and_wait_for_check() {
  const before = requests;
  await page.reload();
  await expect.poll(() => requests).toBeGreaterThan(before);
}

describe("the update notice and card", () => {
  it("shows a newer release after start until that version is skipped", async () => {
    await notice().waitFor();
    expect(await notice().textContent()).toContain("栖页笔记 v9.0.0 已发布");
    await notice().getByRole("button", { name: "跳过此版本" }).click();
    await notice().waitFor({ state: "detached" });

    await reload_and_wait_for_check();
    // The card shows the answer the notice got, set in the same turn as the notice would be.
    const about = await about_section();
    await about.getByText("发现新版本 v9.0.0").waitFor();
    expect(await notice().count()).toBe(0);
    await page.keyboard.press("Escape");
    await about.waitFor({ state: "detached" });

    latest = "v9.0.1";
    await reload_and_wait_for_check();
    await notice().waitFor();
    expect(await notice().textContent()).toContain("v9.0.1");
    await notice().getByRole("button", { name: "详情" }).click();
    const dialog = page.getByRole("dialog", { name: "偏好设置中心" });
    await dialog.getByText("发现新版本 v9.0.1").waitFor();
  });

  it("answers a check in the card, with the notes as text", async () => {
    const dialog = page.getByRole("dialog", { name: "偏好设置中心" });
    // The card shows the notice's answer at once: wait for this check's own request and answer,
    // so that it is not counted by the next test.
    const before = requests;
    await dialog.getByRole("button", { name: "检查更新" }).click();
    await expect.poll(() => requests).toBeGreaterThan(before);
    await dialog.getByRole("button", { name: "检查更新" }).waitFor();
    await dialog.getByText("发布于 2026-11-02").waitFor();
    expect(await dialog.getByRole("button", { name: /下载安装包/ }).textContent()).toContain(
      "（30.0 MB）",
    );
    await dialog.getByRole("button", { name: "查看更新说明" }).click();
    expect(await dialog.locator(".nb-update-notes").textContent()).toBe("<b>faster</b> start");
    expect(await dialog.locator(".nb-update-notes b").count()).toBe(0);
  });

  it("runs no check at start once the automatic check is off", async () => {
    const dialog = page.getByRole("dialog", { name: "偏好设置中心" });
    await dialog.getByLabel("启动时自动检查更新").uncheck();
    // The check would wait after start: the test moves the page's clock past that wait and past
    // the retry after a failure, then looks for a check request before a later marker request.
    await page.clock.install();
    const before = requests;
    const log = new RequestLog(page);
    await page.reload();
    await window_started(page);
    await page.clock.runFor(FIRST_CHECK_MS + RETRY_MS);
    await log.settled();
    log.stop();
    expect(log.count("check_for_update")).toBe(0);
    expect(requests).toBe(before);
    expect(await notice().count()).toBe(0);
  });
});
