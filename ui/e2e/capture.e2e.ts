// Capturing into the workspace: the quick-capture window appending to the inbox, and the web
// clipper against a loopback site (article picking, source line, images made local, errors).
import { createServer, type Server } from "node:http";
import { readdir } from "node:fs/promises";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { wait_for_toast } from "./support/ui";
import type { PageDetail } from "../src/lib/types";

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);
const words = (count: number, word: string) => Array<string>(count).fill(word).join(" ");
const ARTICLE = `<!doctype html><html><head><title>Tab title</title>
  <meta property="og:title" content="Clipped [story]"><meta name="author" content="Ann Lee">
  <meta property="og:site_name" content="Loop [News]"></head><body>
  <nav><p>${words(60, "navigation")}</p></nav>
  <div class="links"><p>${Array.from({ length: 40 }, (_x, i) => `<a href="/l${i}">${words(5, "linkword")}</a>`).join(" ")}</p></div>
  <article><h1>Clipped [story]</h1><p>${words(40, "storyword")}</p>
  <p><img data-src="/pic.png" src="/blank.gif" alt="pic"></p><p>${words(20, "closing")}</p>
  <img src="/missing.png" alt="gone"></article>
  <img src="x" onerror="window.__clipScriptRan = true"></body></html>`;

let app: RunningApp;
let page: Page;
let server: Server;
let site = "";
/** Who asked for the article's image: the program's own fetch or the browser showing the page. */
const picture_requests: string[] = [];

beforeAll(async () => {
  server = createServer((request, response) => {
    const send = (status: number, type: string, body: string | Buffer) => {
      response.writeHead(status, { "content-type": type });
      response.end(body);
    };
    if (request.url === "/article") send(200, "text/html; charset=utf-8", ARTICLE);
    else if (request.url === "/pic.png") {
      picture_requests.push(request.headers["user-agent"] ?? "");
      send(200, "image/png", PNG);
    } else if (request.url === "/empty")
      send(200, "text/html", "<body><script>x()</script></body>");
    else send(404, "text/plain", "no");
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  site = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  app = await start_app();
  page = await app.open();
});
afterAll(async () => {
  await app.stop();
  await new Promise((done) => server.close(done));
});

async function inbox_blocks(): Promise<{ id: string; blocks: PageDetail["blocks"] }> {
  const settings = await invoke<Record<string, string>>(page, "get_settings");
  const id = settings["quickCapture.inboxId"] ?? "";
  const detail = await invoke<PageDetail>(page, "get_page_detail", { id });
  return { id, blocks: detail.blocks };
}

describe("the quick-capture window", () => {
  let quick: Page;
  beforeAll(async () => {
    quick = await app.context.newPage();
    await quick.goto(`${app.url}&quick=1`);
    await quick.getByLabel("快速记录内容").waitFor();
  });

  it("draws its own edge, having no window frame", async () => {
    const edge = await quick.locator(".nb-quick").evaluate((element) => {
      const style = getComputedStyle(element);
      return { width: style.borderTopWidth, shadow: style.boxShadow };
    });
    expect(edge.width).toBe("1px");
    expect(edge.shadow).not.toBe("none");
  });

  it("turns a text into a to-do, an empty paragraph and a paragraph in a new inbox", async () => {
    expect(await quick.evaluate(() => document.body.classList.contains("is-quick-window"))).toBe(
      true,
    );
    const field = quick.getByLabel("快速记录内容");
    await expect
      .poll(() => field.evaluate((element) => element === document.activeElement))
      .toBe(true);
    await field.fill("   ");
    await field.press("Enter");
    await field.fill("\n\n[] buy milk\n\nmeeting <notes> & more\n\n");
    await field.press("Enter");
    await quick.getByText("已存入收件箱").waitFor();
    expect(await field.inputValue()).toBe("");
    const { blocks } = await inbox_blocks();
    const pages = await invoke<{ id: string; title: string; icon: string }[]>(page, "list_pages");
    expect(pages.filter((listed) => listed.title === "收件箱")).toHaveLength(1);
    const added = blocks.slice(-3);
    expect(added.map((block) => [block.blockType, block.plainText, block.content])).toEqual([
      ["todo", "buy milk", "buy milk"],
      ["paragraph", "", ""],
      ["paragraph", "meeting <notes> & more", "meeting &lt;notes&gt; &amp; more"],
    ]);
    expect(added[0]?.props).toMatchObject({ checked: false });
    const orders = blocks.map((block) => block.sortOrder);
    expect(orders).toEqual([...orders].sort((a, b) => a - b));
    // The main window hears the saved event and lists the inbox.
    await page.locator(".nb-tree-title", { hasText: /^收件箱$/ }).waitFor();
  });

  it("makes a new inbox when the recorded one was deleted, and Shift+Enter breaks lines", async () => {
    const before = await inbox_blocks();
    await invoke(page, "delete_page_permanently", { id: before.id });
    const field = quick.getByLabel("快速记录内容");
    await field.fill("one");
    await field.press("Shift+Enter");
    await field.pressSequentially("two");
    expect(await field.inputValue()).toBe("one\ntwo");
    await field.press("Enter");
    await expect.poll(async () => (await inbox_blocks()).id).not.toBe(before.id);
    const after = await inbox_blocks();
    expect(after.blocks.slice(-2).map((block) => block.plainText)).toEqual(["one", "two"]);
  });
});

describe("the web clipper", () => {
  const dialog = () => page.getByRole("dialog", { name: "剪藏网页" });

  it("opens from the palette and clips the article into a new page with local images", async () => {
    await page.bringToFront();
    await page.keyboard.press("Control+K");
    const palette = page.getByRole("dialog", { name: "全局搜索与命令面板" });
    await palette.getByLabel("搜索", { exact: true }).fill("剪藏");
    await palette.getByText("剪藏网页…").click();
    const field = dialog().getByLabel("网页地址");
    expect(await field.inputValue()).toBe("");
    expect(await dialog().getByRole("button", { name: "剪藏" }).isDisabled()).toBe(true);
    await field.fill(`${site}/article`);
    await dialog().getByRole("button", { name: "剪藏" }).click();
    await wait_for_toast(page, "已剪藏为新页面，图片正在后台下载到本地");
    await dialog().waitFor({ state: "detached" });
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Clipped [story]");

    const pages = await invoke<{ id: string; title: string }[]>(page, "list_pages");
    const id = pages.find((listed) => listed.title === "Clipped [story]")?.id ?? "";
    const read = () => invoke<PageDetail>(page, "get_page_detail", { id });
    const first = (await read()).blocks[0];
    expect(first?.plainText).toMatch(
      new RegExp(`^来源：Loop News · Ann Lee · 剪藏于 \\d{4}-\\d{2}-\\d{2}$`),
    );
    expect(first?.content).toContain(`href="${site}/article"`);
    const text = (await read()).blocks.map((block) => block.plainText).join("\n");
    expect(text).toContain("storyword");
    expect(text).not.toMatch(/navigation|linkword|Clipped \[story\]\n/);
    const images = async () =>
      (await read()).blocks
        .filter((block) => block.blockType === "image")
        .map((block) => String(block.props.url).slice(0, 22));
    await expect
      .poll(images)
      .toEqual(["data:image/png;base64,", `${site}/missing.png`.slice(0, 22)]);
    // Each article image is downloaded once.
    expect(picture_requests).toHaveLength(1);
    // Kept once, in the block: no copy of it under the assets.
    expect(await readdir(join(app.baseDir, "Quirlo-data", "assets")).catch(() => [])).toEqual([]);
    expect(await page.evaluate(() => "__clipScriptRan" in window)).toBe(false);
  });

  it.each([
    ["a page without an article", "/empty", "没有找到正文，可能需要登录或是动态加载的网页"],
    ["a missing page", "/gone", "404"],
  ])("shows %s in the dialog and makes no page", async (_name, path, shown) => {
    const before = (await invoke<unknown[]>(page, "list_pages")).length;
    await page.evaluate((url) => {
      window.dispatchEvent(new CustomEvent("quirlo:clip", { detail: url }));
    }, `${site}${path}`);
    expect(await dialog().getByLabel("网页地址").inputValue()).toBe(`${site}${path}`);
    await dialog().getByRole("button", { name: "剪藏" }).click();
    const alert = dialog().getByRole("alert");
    await expect.poll(() => alert.textContent()).toContain(shown);
    expect(await alert.textContent()).not.toMatch(/^(validation error|io error|not found):/i);
    expect((await invoke<unknown[]>(page, "list_pages")).length).toBe(before);
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
  });
});

describe("the web clipper on this machine's addresses", () => {
  const dialog = () => page.getByRole("dialog", { name: "剪藏网页" });

  it("reaches one typed without a scheme over http, and names one that does not answer", async () => {
    const closed = createServer();
    await new Promise<void>((done) => closed.listen(0, "127.0.0.1", done));
    const port = (closed.address() as AddressInfo).port;
    await new Promise((done) => closed.close(done));

    await page.evaluate(() => window.dispatchEvent(new CustomEvent("quirlo:clip", { detail: "" })));
    const field = dialog().getByLabel("网页地址");
    const alert = dialog().getByRole("alert");
    // Reached: what is said is about the page, not about the connection.
    await field.fill(`${site.slice("http://".length)}/empty`);
    await dialog().getByRole("button", { name: "剪藏" }).click();
    await expect
      .poll(() => alert.textContent())
      .toBe("没有找到正文，可能需要登录或是动态加载的网页");
    await field.fill(`127.0.0.1:${port}/x`);
    await dialog().getByRole("button", { name: "剪藏" }).click();
    await expect
      .poll(() => alert.textContent())
      .toBe(`打不开这个网页：连不上 http://127.0.0.1:${port}/x，请检查网址是否正确、能否访问`);
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
  });
});

describe("the quick capture and tray settings", () => {
  it("switches the tray and the shortcut off, and records only real shortcuts", async () => {
    await page.keyboard.press("Control+,");
    const dialog = page.getByRole("dialog", { name: "偏好设置中心" });
    await dialog.getByRole("button", { name: "快速记录与托盘", exact: true }).click();
    const shortcut = dialog.locator(".nb-quick-shortcut");
    await expect.poll(() => shortcut.textContent()).toBe("Ctrl+Alt+N");
    // A browser window can register no system-wide shortcut and has no tray.
    await dialog.getByText("这个组合键没有注册成功，可能被其他程序占用了，换一个试试").waitFor();
    await dialog.getByText("当前桌面环境没有托盘，图标无法显示").waitFor();
    const closeToTray = dialog.getByLabel("关闭主窗口时留在托盘");
    expect(await closeToTray.isDisabled()).toBe(true);
    expect(await dialog.getByRole("button", { name: "恢复默认" }).count()).toBe(0);

    await dialog.getByLabel("在系统托盘显示图标").uncheck();
    await dialog.getByText("托盘菜单里可以快速记录、打开今天的每日笔记").waitFor();
    await dialog.getByRole("button", { name: "关闭", exact: true }).click();
    await wait_for_toast(page, "已关闭快速记录快捷键");
    expect(await shortcut.textContent()).toBe("未设置");
    await dialog.getByText("已关闭", { exact: true }).waitFor();
    const stored = await invoke<Record<string, string>>(page, "get_settings");
    expect([stored["quickCapture.shortcut"], stored["quickCapture.tray"]]).toEqual(["", "false"]);

    const recorder = dialog.getByRole("button", { name: "录制快捷键" });
    await recorder.click();
    const waiting = dialog.getByRole("button", { name: "请按下组合键…" });
    await waiting.waitFor();
    await page.keyboard.press("Shift+A");
    await page.keyboard.press("A");
    expect(await waiting.count()).toBe(1);
    await page.keyboard.press("Escape");
    await recorder.waitFor();
    expect(await dialog.count()).toBe(1);
    await recorder.click();
    await page.keyboard.press("Control+Alt+K");
    // Refused by this back end: the message shows and the stored shortcut stays.
    await wait_for_toast(page, "快捷键「CommandOrControl+Alt+K」注册失败");
    // The toast can come before the section has read the stored value back.
    await expect.poll(() => shortcut.textContent()).toBe("未设置");
    await dialog.getByRole("button", { name: "恢复默认" }).waitFor();
    await page.keyboard.press("Escape");
  });
});

describe("the server inbox", () => {
  it("brings notes waiting on the sync server into the inbox and acknowledges them", async () => {
    // The sync server's answers, stubbed at the command channel.
    const acknowledged: unknown[] = [];
    const window2 = await app.context.newPage();
    await window2.route("**/ipc/server_inbox_pull", (route) =>
      route.fulfill({
        contentType: "application/json",
        body: JSON.stringify(
          acknowledged.length > 0
            ? []
            : [
                { id: "s1", text: "[] call back" },
                { id: "s2", text: "from the phone" },
              ],
        ),
      }),
    );
    await window2.route("**/ipc/server_inbox_ack", async (route) => {
      acknowledged.push(route.request().postDataJSON());
      await route.fulfill({ contentType: "application/json", body: "null" });
    });
    await window2.goto(app.url);
    await wait_for_toast(window2, "手机上记的 2 条内容已放进「收件箱」");
    expect(acknowledged).toEqual([{ ids: ["s1", "s2"] }]);
    const added = (await inbox_blocks()).blocks.slice(-2);
    expect(added.map((block) => [block.blockType, block.plainText])).toEqual([
      ["todo", "call back"],
      ["paragraph", "from the phone"],
    ]);
    await window2.close();
  });
});
