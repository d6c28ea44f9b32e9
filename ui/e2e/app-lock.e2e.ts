// The start-up password: set, change and remove it; the lock screen, its focus trap and back-off;
// lock now reaching another tab; the idle lock on a fake clock; nothing of the workspace asked,
// and no reminder announced, before the window opens.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Response } from "playwright-core";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { invoke, scratch_folder, start_app, type RunningApp } from "./support/app";
import { due_in_hours } from "./support/dates";
import { failing_with, RequestLog } from "./support/requests";
import { create_page, setting, tree_row, until, wait_for_toast } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

async function privacy(on: Page) {
  await on.keyboard.press("Control+,");
  const dialog = on.getByRole("dialog", { name: "偏好设置中心" });
  await dialog.getByRole("button", { name: "隐私与安全" }).click();
  return dialog;
}

async function fill(on: Page, name: string, fields: Record<string, string>, confirm: string) {
  const dialog = on.getByRole("dialog", { name });
  for (const [label, value] of Object.entries(fields)) {
    await dialog.getByLabel(label, { exact: true }).fill(value);
  }
  await dialog.getByRole("button", { name: confirm, exact: true }).click();
  return dialog;
}

function lock_screen(on: Page) {
  return on.getByRole("dialog", { name: "栖页已锁定" });
}

async function unlock(on: Page, password: string) {
  const field = lock_screen(on).getByLabel("启动密码");
  await field.fill(password);
  await field.press("Enter");
}

/** A tab whose timers and clock the test drives; it counts the password checks finished. */
async function tab_on_fake_clock(): Promise<Page> {
  const tab = await app.context.newPage();
  await tab.addInitScript(() => {
    const counted = window as unknown as { __derived: number };
    counted.__derived = 0;
    const subtle = crypto.subtle;
    const derive = subtle.deriveBits.bind(subtle);
    subtle.deriveBits = (...args) =>
      derive(...args).then((bits) => {
        counted.__derived += 1;
        return bits;
      });
  });
  await tab.clock.install();
  await tab.goto(app.url);
  await tab.locator(".nb-app-shell").waitFor();
  return tab;
}

/**
 * Stops the page's clock a second ahead of its time. On a busy machine more than that second can
 * pass before the pause arrives, which the clock refuses as a jump into the past: asked again.
 */
async function pause_clock_soon(tab: Page): Promise<void> {
  for (;;) {
    try {
      await tab.clock.pauseAt((await tab.evaluate(() => Date.now())) + 1000);
      return;
    } catch (error) {
      if (!String(error).includes("Cannot fast-forward to the past")) throw error;
    }
  }
}

const checks_finished = (tab: Page) =>
  tab.evaluate(() => (window as unknown as { __derived: number }).__derived);

describe("the start-up password", () => {
  it("is set with at least six characters and stored only as a verifier", async () => {
    await create_page(page, "Private diary");
    const dialog = await privacy(page);
    await expect.poll(() => dialog.getByTestId("app-lock-status").textContent()).toBe("未开启");
    await dialog.getByRole("button", { name: "设置启动密码" }).click();
    const form = await fill(page, "设置启动密码", { 新密码: "12345", 确认新密码: "12345" }, "开启");
    await expect.poll(() => form.getByRole("alert").textContent()).toBe("密码至少 6 位");
    await fill(page, "设置启动密码", { 新密码: "secret-1", 确认新密码: "secret-1" }, "开启");
    await wait_for_toast(page, "已开启启动密码");
    const stored = JSON.parse((await setting(page, "appLock")) ?? "") as Record<string, unknown>;
    expect(stored).toMatchObject({ v: 1, iter: 210000 });
    expect(JSON.stringify(stored)).not.toContain("secret-1");
    // Setting a password does not lock at once.
    expect(await lock_screen(page).count()).toBe(0);
    await page.keyboard.press("Escape");
  });

  it("starts another tab locked, keeps Tab on the field and hides the page title", async () => {
    const other = await app.open();
    await lock_screen(other).waitFor();
    expect(await other.title()).toBe("栖页 (Quirlo)");
    const field = lock_screen(other).getByLabel("启动密码");
    await expect.poll(() => field.evaluate((node) => node === document.activeElement)).toBe(true);
    for (let i = 0; i < 4; i += 1) await other.keyboard.press("Tab");
    await other.keyboard.press("Shift+Tab");
    expect(await field.evaluate((node) => node === document.activeElement)).toBe(true);
    // The workspace shortcuts sleep: no palette, no settings.
    await other.keyboard.press("Control+k");
    await other.keyboard.press("Control+,");
    expect(await other.getByRole("dialog").count()).toBe(1);

    await unlock(other, "secret-1");
    await lock_screen(other).waitFor({ state: "detached" });
    await until(async () => (await other.title()).startsWith("Private diary"));

    // Lock now in the first tab reaches the second one.
    const dialog = await privacy(page);
    await dialog.getByRole("button", { name: "立即锁定" }).click();
    await lock_screen(page).waitFor();
    await lock_screen(other).waitFor();
    await other.close();
    // The password is typed straight away, as at the start.
    const locked = lock_screen(page).getByLabel("启动密码");
    await expect.poll(() => locked.evaluate((node) => node === document.activeElement)).toBe(true);
    await page.keyboard.type("secret-1");
    await page.keyboard.press("Enter");
    await lock_screen(page).waitFor({ state: "detached" });
    await page.keyboard.press("Control+Alt+K");
    await lock_screen(page).waitFor();
  });

  it("makes wrong answers wait longer from the third on", async () => {
    const tab = await tab_on_fake_clock();
    await lock_screen(tab).waitFor();
    const alert = lock_screen(tab).getByRole("alert");
    // Only the test moves the clock, so the check's own time on a busy machine counts for nothing.
    await pause_clock_soon(tab);
    for (const wait of [0, 0, 1000, 2000]) {
      const before = await checks_finished(tab);
      await unlock(tab, "wrong-one");
      // The password was checked; what is left is the wait before the answer shows.
      await until(async () => (await checks_finished(tab)) > before);
      if (wait > 0) {
        // The answer is held back until the wait has passed.
        await tab.clock.runFor(wait - 100);
        expect(await lock_screen(tab).getByRole("button", { name: "验证中…" }).count()).toBe(1);
      }
      await tab.clock.runFor(Math.min(wait, 100));
      await lock_screen(tab).getByRole("button", { name: "解锁" }).waitFor();
      expect(await alert.textContent()).toBe("密码不对");
      expect(await lock_screen(tab).getByLabel("启动密码").inputValue()).toBe("");
    }
    await unlock(tab, "secret-1");
    await lock_screen(tab).waitFor({ state: "detached" });
    await tab.close();
  });

  it("locks after the idle time, even one the list does not offer", async () => {
    await invoke(page, "set_setting", { key: "appLockIdle", value: "10" });
    const tab = await tab_on_fake_clock();
    await unlock(tab, "secret-1");
    await lock_screen(tab).waitFor({ state: "detached" });
    await tab.clock.runFor(9 * 60_000);
    await tab.mouse.move(200, 200);
    await tab.clock.runFor(9 * 60_000);
    expect(await lock_screen(tab).count()).toBe(0);
    await tab.clock.runFor(60_000 + 15_000);
    await lock_screen(tab).waitFor();
    await tab.close();
  });

  it("keeps a window locked when its setting cannot be read, and reads no page before it opens", async () => {
    const tab = await app.context.newPage();
    const log = new RequestLog(tab);
    const fail = failing_with("IO error: disk gone");
    await tab.route("**/ipc/get_settings", fail);
    await tab.goto(app.url);
    const lock = lock_screen(tab);
    await lock.getByText("无法读取启动密码设置，窗口保持锁定。").waitFor();
    expect(await lock.getByRole("alert").textContent()).toBe("IO error: disk gone");
    await log.settled();
    for (const read of ["list_pages", "list_trashed_pages", "get_page_detail"])
      expect(log.count(read), read).toBe(0);
    expect(await tab.title()).toBe("栖页 (Quirlo)");
    // Keys never reach the window beneath.
    await tab.keyboard.press("Control+k");
    expect(await tab.getByRole("dialog").count()).toBe(1);

    // Read again, the setting holds the password: the lock asks for it, then the window opens.
    await tab.unroute("**/ipc/get_settings", fail);
    await lock.getByRole("button", { name: "重试" }).click();
    await unlock(tab, "secret-1");
    await lock.waitFor({ state: "detached" });
    await tree_row(tab, "Private diary").waitFor();
    expect(log.count("list_pages")).toBeGreaterThan(0);
    log.stop();
    await tab.close();
  });

  it("asks nothing of the workspace while locked, and reads it once the window opens", async () => {
    const folder = await scratch_folder("quirlo-lock-folder-");
    await writeFile(join(folder, "note.md"), "# note\n");
    await invoke(page, "set_setting", {
      key: "workspaceFolders",
      value: JSON.stringify([{ path: folder, name: "notes" }]),
    });
    // Its tree was left open: a window that opens lists it at once.
    await page.evaluate((path) => {
      localStorage.setItem("quirlo.folderTree.expanded", JSON.stringify({ [path]: true }));
    }, folder);
    // A template holds a to-do with its reminder: neither its words nor a page title may reach
    // the locked window.
    const secret = "锁屏时看不到的待办";
    const source = await invoke<{ id: string }>(page, "create_page", {
      input: { title: "Template source" },
    });
    await invoke(page, "upsert_block", {
      block: {
        pageId: source.id,
        blockType: "todo",
        content: secret,
        plainText: secret,
        props: { dueAt: due_in_hours(5) },
      },
    });
    await invoke(page, "save_page_as_template", { pageId: source.id });
    const tab = await app.context.newPage();
    const log = new RequestLog(tab);
    const answers: Promise<string>[] = [];
    const on_answer = (response: Response) => {
      if (!response.url().includes("/ipc/")) return;
      answers.push(
        response.text().then(
          (text) => `${response.url()} ${text}`,
          () => "",
        ),
      );
    };
    tab.on("response", on_answer);
    await tab.clock.install();
    await tab.goto(app.url);
    await lock_screen(tab).waitFor();
    // Long enough for every timer of a start (the reminder loop's rounds) to have run.
    await tab.clock.runFor(90_000);
    await log.settled();
    tab.off("response", on_answer);
    const seen = await Promise.all(answers);
    expect(seen.length).toBeGreaterThan(0);
    for (const words of [secret, "Template source", "Private diary"])
      expect(
        seen.filter((answer) => answer.includes(words)),
        words,
      ).toEqual([]);
    const workspace_reads = [
      "list_pages",
      "get_page_detail",
      "list_open_todos",
      "list_folder_entries",
      "set_watched_paths",
      "x_c0",
      "kb_get_status",
    ];
    for (const read of workspace_reads) expect(log.count(read), read).toBe(0);

    await unlock(tab, "secret-1");
    await lock_screen(tab).waitFor({ state: "detached" });
    await tab.clock.runFor(5_000);
    await until(async () => {
      await tab.clock.runFor(1_000);
      return workspace_reads.every((read) => read === "get_page_detail" || log.count(read) > 0);
    });
    log.stop();
    await invoke(page, "set_setting", { key: "workspaceFolders", value: "[]" });
    await tab.close();
  });

  it("announces a reminder that fell due under the lock once the window opens", async () => {
    const notes = await invoke<{ id: string }>(page, "create_page", { input: { title: "提醒" } });
    const dueAt = due_in_hours(2 / 60);
    const block = await invoke<{ id: string }>(page, "upsert_block", {
      block: {
        pageId: notes.id,
        blockType: "todo",
        content: "锁屏时到期",
        plainText: "锁屏时到期",
        props: { dueAt },
      },
    });
    const tab = await app.context.newPage();
    await tab.clock.install();
    await tab.goto(app.url);
    await lock_screen(tab).waitFor();
    // It falls due while the window is locked: nothing is shown beneath the lock, nor recorded.
    await tab.clock.runFor(10 * 60_000);
    const toast = tab.locator(".nb-toast", { hasText: "⏰ 待办提醒：锁屏时到期" });
    expect(await toast.count()).toBe(0);
    const fired = () => tab.evaluate(() => localStorage.getItem("quirlo.reminders.fired") ?? "[]");
    expect(await fired()).not.toContain(block.id);

    await unlock(tab, "secret-1");
    await lock_screen(tab).waitFor({ state: "detached" });
    await until(async () => {
      await tab.clock.runFor(500);
      return (await toast.count()) > 0;
    });
    expect(await fired()).toContain(`${block.id}@${dueAt}`);
    await tab.close();
  });

  it("is changed with the current password and removed with it", async () => {
    await unlock(page, "secret-1");
    await lock_screen(page).waitFor({ state: "detached" });
    const dialog = await privacy(page);
    await dialog.getByRole("button", { name: "修改密码" }).click();
    const form = await fill(
      page,
      "修改启动密码",
      { 当前密码: "not-it", 新密码: "secret-2", 确认新密码: "secret-2" },
      "修改",
    );
    await expect.poll(() => form.getByRole("alert").textContent()).toBe("当前密码不对");
    await fill(page, "修改启动密码", { 当前密码: "secret-1" }, "修改");
    await wait_for_toast(page, "启动密码已修改");

    await dialog.getByRole("button", { name: "关闭", exact: true }).click();
    const remove = await fill(page, "关闭启动密码", { 当前密码: "secret-1" }, "关闭启动密码");
    await expect.poll(() => remove.getByRole("alert").textContent()).toBe("密码不对");
    await fill(page, "关闭启动密码", { 当前密码: "secret-2" }, "关闭启动密码");
    await wait_for_toast(page, "已关闭启动密码");
    expect(await setting(page, "appLock")).toBe("");
    await expect.poll(() => dialog.getByTestId("app-lock-status").textContent()).toBe("未开启");
  });
});
