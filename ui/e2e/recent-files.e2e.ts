// Local files outside any opened folder: opened with Ctrl+O, listed among the recent files across
// a reload, saved now and saved under another name, and followed by the watcher.
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { start_app, type RunningApp, window_started } from "./support/app";
import { past_stamp_of } from "./support/files";
import { setting, wait_for_toast } from "./support/ui";

let app: RunningApp;
let page: Page;
let folder: string;

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), "quirlo-e2e-recent-"));
  await writeFile(join(folder, "Draft.md"), "# Draft\n\nfirst words\n");
  app = await start_app();
  page = await app.open();
});
afterAll(async () => {
  await app.stop();
  await rm(folder, { recursive: true, force: true });
});

const recent_row = (path: string) => page.locator(`.nb-recent-file[data-recent-path="${path}"]`);
const local_path = () => page.locator(".nb-local-path").textContent();
const stored_paths = async () =>
  (JSON.parse((await setting(page, "recentLocalMdFiles")) ?? "[]") as { filePath: string }[]).map(
    (file) => file.filePath,
  );

/** Answers a file dialog with `path`, the way the desktop's dialog would. */
function answer_dialog(path: string, write = false) {
  return async (route: Route) => {
    if (write) {
      const sent = JSON.parse(route.request().postData() ?? "{}") as { content: string };
      await writeFile(path, sent.content);
    }
    await route.fulfill({ contentType: "application/json", body: JSON.stringify(path) });
  };
}

describe("recent local files", () => {
  const draft = () => join(folder, "Draft.md");
  const copy = () => join(folder, "Copy.md");

  it("opens a file with Ctrl+O and lists it, also after a reload", async () => {
    await page.route("**/ipc/pick_markdown_file_dialog", answer_dialog(draft()));
    await page.locator("body").press("Control+o");
    await wait_for_toast(page, "正在直编本地文件：Draft.md");
    await page.unroute("**/ipc/pick_markdown_file_dialog");
    expect(await local_path()).toBe(draft());
    expect(await recent_row(draft()).getAttribute("class")).toContain("is-active");
    await expect.poll(stored_paths).toEqual([draft()]);

    await page.reload();
    await window_started(page);
    expect(await page.locator(".nb-local-doc").count()).toBe(0);
    await recent_row(draft()).click();
    await expect.poll(local_path).toBe(draft());
  });

  it("opens a file from the command palette's action", async () => {
    await page.locator(".nb-sidebar-quick-btn", { hasText: "新建页面" }).click();
    await page.locator(".nb-local-doc").waitFor({ state: "detached" });
    await page.route("**/ipc/pick_markdown_file_dialog", answer_dialog(draft()));
    await page.locator("body").press("Control+k");
    await page.getByLabel("搜索", { exact: true }).fill("直编");
    await page.locator(".nb-cmd-row", { hasText: "打开本地 Markdown 文件直编" }).click();
    await expect.poll(local_path).toBe(draft());
    await page.unroute("**/ipc/pick_markdown_file_dialog");
  });

  it("saves now and saves as another file, which moves to the front", async () => {
    await page.locator("body").press("Control+s");
    await wait_for_toast(page, "已保存至磁盘：Draft.md");

    await page.route("**/ipc/save_markdown_file_dialog", answer_dialog(copy(), true));
    // The window then follows the new file; the next journey's outside write must come after the
    // watch is set, or nothing sees it.
    const watched = page.waitForRequest(
      (request) =>
        request.url().endsWith("/ipc/set_watched_paths") &&
        (request.postData() ?? "").includes("Copy.md"),
    );
    await page.locator("body").press("Control+Shift+S");
    await wait_for_toast(page, "已另存为：Copy.md");
    await (await watched).response();
    await page.unroute("**/ipc/save_markdown_file_dialog");
    expect(await local_path()).toBe(copy());
    expect(await readFile(copy(), "utf8")).toContain("first words");
    await expect.poll(stored_paths).toEqual([copy(), draft()]);
  });

  it("reloads the open file when another program changes it", async () => {
    // Files carry their time in whole seconds: the outside write must land in a later second.
    await past_stamp_of(copy());
    await writeFile(copy(), "# Draft\n\nchanged outside\n");
    await wait_for_toast(page, "已载入「Copy.md」在别处的修改");
    await page.locator(".nb-local-doc .nb-editor-block", { hasText: "changed outside" }).waitFor();
  });

  it("removes an entry from the list", async () => {
    await recent_row(draft()).hover();
    await recent_row(draft()).getByRole("button", { name: "从最近列表移除" }).click();
    await recent_row(draft()).waitFor({ state: "detached" });
    await expect.poll(stored_paths).toEqual([copy()]);
  });

  it("hands a file that is not text to the system", async () => {
    const blob = join(folder, "blob.bin");
    await writeFile(blob, Buffer.from([0, 1, 2, 0, 255, 0]));
    const handed: string[] = [];
    await page.route("**/ipc/open_with_system_app", async (route) => {
      handed.push((JSON.parse(route.request().postData() ?? "{}") as { path: string }).path);
      await route.fulfill({ contentType: "application/json", body: "null" });
    });
    await page.route("**/ipc/pick_markdown_file_dialog", answer_dialog(blob));
    await page.locator("body").press("Control+o");
    await wait_for_toast(page, "这个文件不是文本，已用系统默认程序打开");
    expect(handed).toEqual([blob]);
    expect(await stored_paths()).toEqual([copy()]);
    await page.unroute("**/ipc/pick_markdown_file_dialog");
    await page.unroute("**/ipc/open_with_system_app");
  });
});
