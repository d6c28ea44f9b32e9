// A Markdown file opened from the folder tree is edited in place: edits reach the file, a rename
// in the tree moves the open file along, a file changed by another program is loaded, and one
// changed while an edit was pending raises the conflict dialog, whose three ways out are checked.
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { start_app, type RunningApp } from "./support/app";
import { past_stamp_of } from "./support/files";
import { RequestLog } from "./support/requests";
import {
  create_page,
  folder_row,
  open_folder_in_sidebar,
  rendered,
  tree_row,
  wait_for_toast,
} from "./support/ui";

// Formatting the program writes in its own way: a save would change more than the edit.
const NOTES = "Notes\n=====\n\nbody __text__\n";

let app: RunningApp;
let page: Page;
let folder: string;

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), "quirlo-e2e-local-"));
  await writeFile(join(folder, "Plan.md"), "# Plan\n\nfirst line\n");
  await writeFile(join(folder, "Notes.md"), NOTES);
  app = await start_app();
  page = await app.open();
  await open_folder_in_sidebar(page, folder, "Local");
  await folder_row(page, folder).click();
});
afterAll(async () => {
  await app.stop();
  await rm(folder, { recursive: true, force: true });
});

const file_text = (name: string) => readFile(join(folder, name), "utf8");

/** Files carry their time in whole seconds: a later write must start in a later second. */
const later_stamp = () => past_stamp_of(join(folder, "Goal.md"));

async function type_after(text: string, typed: string) {
  await page.locator(".nb-local-doc .nb-editor-block", { hasText: text }).click();
  await page.keyboard.press("End");
  await page.keyboard.type(typed);
}

describe("local Markdown file", () => {
  it("opens from the tree and writes edits back to the file", async () => {
    await folder_row(page, join(folder, "Plan.md")).click();
    await wait_for_toast(page, "正在直编本地文件：Plan.md");
    expect(await page.locator(".nb-local-path").textContent()).toBe(join(folder, "Plan.md"));
    // The file opens with its own heading, so none is added above it.
    expect(await page.locator(".nb-local-title").count()).toBe(0);
    await type_after("first line", " and more");
    await expect.poll(() => file_text("Plan.md")).toContain("first line and more");
    // The program reads and writes this file's text unchanged: nothing is kept beside it.
    expect(existsSync(join(folder, "Plan.md~"))).toBe(false);
  });

  it("keeps a file's own formatting beside it before the first save rewrites it, and says so", async () => {
    await folder_row(page, join(folder, "Notes.md")).click();
    await wait_for_toast(page, "正在直编本地文件：Notes.md");
    await type_after("body", " edited");
    await wait_for_toast(page, "保存会统一此文件的 Markdown 格式，原文件已保留为 Notes.md~");
    expect(await file_text("Notes.md~")).toBe(NOTES);
    await expect.poll(() => file_text("Notes.md")).toContain("edited");
    await type_after("body", " again");
    await expect.poll(() => file_text("Notes.md")).toContain("again");
    expect(await file_text("Notes.md~")).toBe(NOTES);
    await folder_row(page, join(folder, "Plan.md")).click();
    await expect
      .poll(() => page.locator(".nb-local-path").textContent())
      .toBe(join(folder, "Plan.md"));
  });

  it("shows the file in the top bar and the status bar, and copies it into the workspace", async () => {
    const path = join(folder, "Plan.md");
    const topbar = page.locator(".nb-topbar");
    expect(await topbar.locator(".nb-topbar-file-badge").textContent()).toBe("磁盘文件");
    expect(await topbar.locator(".nb-topbar-file-name").getAttribute("title")).toBe(path);
    expect(await topbar.locator(".nb-breadcrumb").count()).toBe(0);
    await topbar.getByRole("group", { name: "编辑视图切换" }).waitFor();
    expect(await topbar.locator('[data-testid="save-state"]').count()).toBe(1);
    const status = page.locator(".nb-statusbar");
    expect(await status.locator('[data-testid="status-save"]').textContent()).toBe(
      "本地 .md 实时直写",
    );
    const shown = status.getByTitle(`当前直编本地 Markdown 文件：${path}（点击定位）`);
    expect(await shown.textContent()).toMatch(/^📄 .*Plan\.md$/);

    await page.getByRole("button", { name: "页面排版与更多操作" }).click();
    const menu = page.getByRole("menu");
    expect(await menu.getByRole("button", { name: "复制页面副本" }).count()).toBe(0);
    await menu.getByRole("button", { name: "复制一份到工作区页面" }).click();
    await wait_for_toast(page, "已将「Plan」保存到当前工作区");
    await tree_row(page, "Plan").first().waitFor();
    await folder_row(page, path).click();
    await page.locator(".nb-local-path").waitFor();
  });

  it("follows a rename in the tree and keeps saving under the new name", async () => {
    await folder_row(page, join(folder, "Plan.md")).focus();
    await page.keyboard.press("F2");
    await page.keyboard.type("Goal");
    await page.keyboard.press("Enter");
    const goal = join(folder, "Goal.md");
    await page.locator(".nb-local-path", { hasText: goal }).waitFor();
    await type_after("first line and more", "!");
    await expect.poll(() => file_text("Goal.md")).toContain("first line and more!");
    expect(existsSync(join(folder, "Plan.md"))).toBe(false);
  });

  it("loads a change another program made while nothing was pending", async () => {
    await later_stamp();
    await writeFile(join(folder, "Goal.md"), "# Goal\n\nwritten elsewhere\n");
    await wait_for_toast(page, "已载入「Goal.md」在别处的修改");
    await page
      .locator(".nb-local-doc .nb-editor-block", { hasText: "written elsewhere" })
      .waitFor();
  });

  it("asks before overwriting a file changed while an edit was pending", async () => {
    const dialog = page.locator(".nb-conflict-card");
    const raise = async (mine: string, theirs: string) => {
      await later_stamp();
      // The edit's save is held until the other program has written the file, so the edit is
      // still pending when the file changes however slowly the keys arrive.
      let hold!: (route: Route) => void;
      const save = new Promise<Route>((held) => (hold = held));
      await page.route("**/ipc/save_local_markdown_file", (route) => hold(route), { times: 1 });
      await type_after("written elsewhere", mine);
      const held = await save;
      await writeFile(join(folder, "Goal.md"), theirs);
      await held.continue();
      await dialog.waitFor();
      expect(await dialog.getAttribute("role")).toBe("alertdialog");
      expect(await file_text("Goal.md")).toBe(theirs);
    };

    await raise(" mine", "# Goal\n\nwritten elsewhere\n\ntheirs one\n");
    await dialog.getByRole("button", { name: "载入磁盘上的版本" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.locator(".nb-local-doc .nb-editor-block", { hasText: "theirs one" }).waitFor();
    expect(await file_text("Goal.md")).not.toContain("mine");

    await raise(" kept", "# Goal\n\nwritten elsewhere\n\ntheirs two\n");
    await dialog.getByRole("button", { name: "用我的版本覆盖" }).click();
    await wait_for_toast(page, "已用你的版本覆盖：Goal.md");
    await expect.poll(() => file_text("Goal.md")).toContain("written elsewhere kept");
    // The window's own write comes back from the watcher without reloading or a new conflict.
    // A file written after it comes through the same ordered stream of changes: once the tree
    // shows it and the page's requests are answered, the own write has been looked at.
    const requests = new RequestLog(page);
    const marker = join(folder, "after-own-write.txt");
    await writeFile(marker, "");
    await folder_row(page, marker).waitFor();
    await requests.settled();
    requests.stop();
    await rendered(page);
    expect(await dialog.count()).toBe(0);

    const copy = join(folder, "Goal（我的版本）.md");
    const offered: string[] = [];
    let answer: string | null = null;
    await page.route("**/ipc/save_markdown_file_dialog", async (route) => {
      const sent = JSON.parse(route.request().postData() ?? "{}") as {
        defaultName: string;
        content: string;
      };
      offered.push(sent.defaultName);
      if (answer !== null) await writeFile(answer, sent.content);
      await route.fulfill({ contentType: "application/json", body: JSON.stringify(answer) });
    });
    await raise(" copied", "# Goal\n\ntheirs three\n");
    const save_copy = dialog.getByRole("button", { name: "把我的版本另存为…" });
    await save_copy.click();
    // Cancelled in the file dialog: the conflict stays.
    await expect.poll(() => offered).toEqual(["Goal（我的版本）.md"]);
    await expect.poll(() => save_copy.isEnabled()).toBe(true);
    expect(await dialog.count()).toBe(1);
    answer = copy;
    await save_copy.click();
    await dialog.waitFor({ state: "detached" });
    expect(await file_text("Goal（我的版本）.md")).toContain("kept copied");
    await page.locator(".nb-local-doc .nb-editor-block", { hasText: "theirs three" }).waitFor();
    expect(await file_text("Goal.md")).toBe("# Goal\n\ntheirs three\n");
    await page.unroute("**/ipc/save_markdown_file_dialog");
  });

  it("creates a new Markdown file in the folder of the open file from the workspace header", async () => {
    const button = page.getByRole("button", { name: "新建 Markdown 文件" });
    expect(await button.getAttribute("title")).toBe("新建 Markdown 文件：直接建在打开的文件夹里");
    await button.click();
    const field = page.getByLabel("文件名（不写扩展名时为 .md 笔记）");
    await field.fill("Fresh");
    await field.press("Enter");
    await expect
      .poll(() => page.locator(".nb-local-path").textContent())
      .toBe(join(folder, "Fresh.md"));
  });

  it("closes the file when a page opens", async () => {
    await create_page(page, "Back to pages");
    expect(await page.locator(".nb-local-doc").count()).toBe(0);
  });
});
