// A plain text file opened from the folder tree is edited in place: formatting, one debounced
// save per burst of keys, changes made by other programs, the conflict banner, encodings that
// cannot hold what was typed, the decode warning and a file too long to colour.
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { start_app, type RunningApp } from "./support/app";
import { past_stamp_of } from "./support/files";
import { RequestLog } from "./support/requests";
import { folder_row, on_stopped_clock, open_folder_in_sidebar, wait_for_toast } from "./support/ui";

let app: RunningApp;
let page: Page;
let folder: string;
const GBK_BYTES = Buffer.from([0xd6, 0xd0, 0xce, 0xc4, 0x0a]); // "中文\n"

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), "quirlo-e2e-text-"));
  await writeFile(join(folder, "data.json"), '{"a":[1,2]}\n');
  await writeFile(join(folder, "notes.txt"), "one\ntwo\n");
  await writeFile(join(folder, "legacy.txt"), GBK_BYTES);
  const long = Array.from({ length: 12_001 }, (_, index) => `line ${index + 1}`).join("\n");
  await writeFile(join(folder, "long.txt"), long);
  app = await start_app();
  page = await app.open();
  await open_folder_in_sidebar(page, folder, "Files");
  await folder_row(page, folder).click();
  // The wait before an automatic save is the behaviour under test: those tests stop the clock.
  await page.clock.install();
});
afterAll(async () => {
  await app.stop();
  await rm(folder, { recursive: true, force: true });
});

const area = () => page.locator(".nb-texted-area");
const file_text = (name: string) => readFile(join(folder, name), "utf8");
/** Files carry their time in whole seconds on some disks: a later write starts a second later. */
const later_stamp = () => past_stamp_of(join(folder, "notes.txt"));
// The editor's wait after the last key before it saves.
const AUTO_SAVE_DELAY_MS = 800;

async function open_file(name: string) {
  await folder_row(page, join(folder, name)).click();
  await page.locator(".nb-texted-status-path", { hasText: join(folder, name) }).waitFor();
}

describe("text-file editor", () => {
  it("formats JSON and writes it back", async () => {
    await open_file("data.json");
    expect(await page.title()).toBe("data.json - 栖页 (Quirlo)");
    expect(await page.locator(".nb-topbar-file-badge").textContent()).toBe("文本文件");
    await area().focus();
    await page.keyboard.press("Control+Alt+L");
    await wait_for_toast(page, "已格式化 JSON");
    await expect
      .poll(() => file_text("data.json"))
      .toBe('{\n    "a": [\n        1,\n        2\n    ]\n}\n');
  });

  it("shows one status bar, its own, in words for a text file", async () => {
    await open_file("notes.txt");
    expect(await page.locator(".nb-texted-status").count()).toBe(1);
    expect(await page.locator(".nb-statusbar").count()).toBe(0);
    const words = await page.locator("body").textContent();
    expect(words).not.toContain(".md 实时直写");
    expect(words).not.toContain("字数");
  });

  it("writes three quick keys with one save 800 ms after the last", async () => {
    await open_file("notes.txt");
    await area().focus();
    await page.keyboard.press("Control+End");
    const requests = new RequestLog(page);
    await on_stopped_clock(page, async () => {
      for (const key of "abc") {
        await page.keyboard.type(key);
        await page.clock.runFor(40);
      }
      await page.clock.runFor(AUTO_SAVE_DELAY_MS - 41);
      await requests.settled();
      expect(requests.count("save_text_file")).toBe(0);
      await page.clock.runFor(1);
      await expect.poll(() => file_text("notes.txt")).toBe("one\ntwo\nabc");
      await page.clock.runFor(10 * AUTO_SAVE_DELAY_MS);
      await requests.settled();
    });
    requests.stop();
    expect(requests.count("save_text_file")).toBe(1);
  });

  it("loads a change another program made", async () => {
    await later_stamp();
    await writeFile(join(folder, "notes.txt"), "written elsewhere\n");
    await wait_for_toast(page, "已载入「notes.txt」在别处的修改");
    expect(await area().inputValue()).toBe("written elsewhere\n");
  });

  it("shows the conflict banner for unsaved text and resolves it both ways", async () => {
    const banner = page.locator(".nb-texted-banner.is-conflict");
    await page.getByRole("button", { name: "自动保存" }).click();
    const raise = async (mine: string, theirs: string) => {
      await later_stamp();
      await area().focus();
      await page.keyboard.press("Control+End");
      await page.keyboard.type(mine);
      await writeFile(join(folder, "notes.txt"), theirs);
      await banner.waitFor();
      expect(await banner.textContent()).toContain("「notes.txt」已在其他程序里修改。");
    };
    await raise("mine", "theirs\n");
    await banner.getByRole("button", { name: "用我的内容覆盖" }).click();
    await banner.waitFor({ state: "detached" });
    expect(await file_text("notes.txt")).toBe("written elsewhere\nmine");

    await raise("!", "theirs again\n");
    await banner.getByRole("button", { name: "载入磁盘上的版本" }).click();
    await banner.waitFor({ state: "detached" });
    expect(await area().inputValue()).toBe("theirs again\n");
    await page.getByRole("button", { name: "自动保存" }).click();
  });

  it("writes a file whose encoding is a guess only once confirmed, and never what it cannot encode", async () => {
    await open_file("legacy.txt");
    expect(await page.locator(".nb-texted-status").textContent()).toContain("GBK");
    const guess = page.locator(".nb-texted-banner.is-warning", {
      hasText: "无法确定这个文件的编码，现在按 GBK 猜测显示。已暂停自动保存",
    });
    await guess.waitFor();
    await area().focus();
    await page.keyboard.press("Control+End");
    await page.keyboard.insertText("😀");
    await page.keyboard.press("Control+s");
    await wait_for_toast(page, "无法确定这个文件的编码，现在按 GBK 猜测显示。");
    expect(await readFile(join(folder, "legacy.txt"))).toEqual(GBK_BYTES);
    await guess.getByRole("button", { name: "确认编码" }).click();
    await guess.waitFor({ state: "detached" });
    await wait_for_toast(
      page,
      "保存失败：文件里有 GBK 编码无法保存的字符（例如表情符号），请把编码改为 UTF-8 后再保存",
    );
    expect(await readFile(join(folder, "legacy.txt"))).toEqual(GBK_BYTES);
    expect(await page.locator(".nb-texted-save").textContent()).toBe("保存失败");
    // Switching files tries the save once more; it fails again, so the file stays open.
    await folder_row(page, join(folder, "notes.txt")).click();
    await wait_for_toast(page, "保存失败：文件里有 GBK 编码无法保存的字符");
    expect(await page.locator(".nb-texted-status-path").textContent()).toBe(
      join(folder, "legacy.txt"),
    );
    expect(await area().inputValue()).toContain("😀");
  });

  it("reopens with another encoding; the decode warning holds every save", async () => {
    page.once("dialog", (dialog) => void dialog.accept());
    await page.getByRole("button", { name: "GBK" }).click();
    // The first list reopens; the second converts.
    await page.getByRole("menuitem", { name: "UTF-8", exact: true }).first().click();
    await wait_for_toast(page, "已用 UTF-8 重新打开");
    const warning = page.locator(".nb-texted-banner.is-warning");
    await warning.waitFor();
    const requests = new RequestLog(page);
    await area().focus();
    await on_stopped_clock(page, async () => {
      await page.keyboard.type("x");
      await page.keyboard.press("Control+s");
      await page.clock.runFor(10 * AUTO_SAVE_DELAY_MS);
      await requests.settled();
    });
    requests.stop();
    expect(requests.count("save_text_file")).toBe(0);
    expect(await readFile(join(folder, "legacy.txt"))).toEqual(GBK_BYTES);

    page.once("dialog", (dialog) => void dialog.accept());
    await page.getByRole("button", { name: "UTF-8", exact: true }).click();
    await page.getByRole("menuitem", { name: "GBK", exact: true }).first().click();
    await warning.waitFor({ state: "detached" });
    expect(await area().inputValue()).toBe("中文\n");
  });

  it("shows a 12,001-line file plain, without wrapping", async () => {
    await open_file("long.txt");
    await page.locator(".nb-texted-body.is-plain").waitFor();
    expect(await page.locator(".nb-texted-lines").count()).toBe(0);
    expect(await page.getByText("纯文本（大文件）").count()).toBe(1);
    expect(await page.getByRole("button", { name: "换行" }).isDisabled()).toBe(true);
  });

  it("shows markup in a file as text", async () => {
    await writeFile(join(folder, "page.html"), '<img src=x onerror="window.hit=1"></textarea>\n');
    await open_file("page.html");
    await page.locator(".nb-texted-line").first().waitFor();
    expect(await page.locator(".nb-texted-lines img").count()).toBe(0);
    expect(await page.locator(".nb-texted-line").first().textContent()).toBe(
      '<img src=x onerror="window.hit=1"></textarea>',
    );
  });
});
