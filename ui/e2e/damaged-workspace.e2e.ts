// A workspace file damaged between two runs: the served page says which file and what is wrong,
// offers the newest sound backup with the time its content was taken, and restoring it brings the
// notes back and says where the newer copies are (the damaged file kept beside it, the mirror's
// later files). The backup panel's restore asks first and names the copy it kept. Damage that only
// a later read meets (a leaf of the pages table) leads to the same screen over the interface.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { cp, open, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { invoke, scratch_folder, start_app, type RunningApp } from "./support/app";
import { create_page, escape_regexp, tree_row, until } from "./support/ui";

let first: RunningApp;
let damaged: RunningApp;
let seed: string;
let backup_name: string;

beforeAll(async () => {
  first = await start_app();
  const page = await first.open();
  // The launch's own backup first, so the one made below is the newest.
  const backups = join(first.baseDir, "Quirlo-data", "backups");
  await until(async () => (await readdir(backups)).some((name) => name.endsWith(".db")));
  await invoke(page, "create_page", { input: { title: "Kept notes" } });
  const made = await invoke<{ filename: string }>(page, "create_backup_now");
  backup_name = made.filename;
  seed = await scratch_folder("quirlo-e2e-damaged-");
  await cp(first.baseDir, seed, { recursive: true });
  // Its configuration names the first run's folder; without one the copy's own is used.
  await rm(join(seed, "quirlo-config.json"));
  // Only the one made above stays sound, beside one that fails its check.
  const copied = join(seed, "Quirlo-data", "backups");
  for (const name of await readdir(copied))
    if (name !== made.filename) await rm(join(copied, name));
  await writeFile(join(copied, "backup-29991231-000000.db"), "not a database");
  // The file's first page overwritten (its header no longer says what it is), and its log gone,
  // which would otherwise stand in for that page.
  for (const log of ["quirlo.db-wal", "quirlo.db-shm"])
    await rm(join(seed, "Quirlo-data", log), { force: true });
  const file = await open(join(seed, "Quirlo-data", "quirlo.db"), "r+");
  await file.write(Buffer.alloc(4096, 0x5a), 0, 4096, 0);
  await file.close();
  damaged = await start_app(seed);
});
afterAll(async () => {
  await damaged?.stop();
  await first?.stop();
});

/** Overwrites the first leaf under the pages table's root; the file's header and schema stay sound. */
async function damage_a_pages_leaf(file: string): Promise<void> {
  const ask = (sql: string) => Number(execFileSync("sqlite3", [file, sql], { encoding: "utf8" }));
  ask("PRAGMA wal_checkpoint(TRUNCATE)");
  const size = ask("PRAGMA page_size");
  const root = ask("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = 'pages'");
  const bytes = await readFile(file);
  const at = (root - 1) * size;
  expect(bytes[at]).toBe(0x05); // an interior page: the table spans several leaves
  const leaf = bytes.readUInt32BE(at + bytes.readUInt16BE(at + 12));
  const handle = await open(file, "r+");
  await handle.write(Buffer.alloc(size, 0x5a), 0, size, (leaf - 1) * size);
  await handle.close();
}

async function open_problem(app: RunningApp): Promise<Page> {
  const page = await app.context.newPage();
  page.on("pageerror", (error) => console.error(`[page error] ${error.message}`));
  await page.goto(app.url);
  await page.locator(".start-problem").waitFor();
  return page;
}

describe("a damaged workspace at start", () => {
  it("says which file is damaged and restores the newest sound backup", async () => {
    const page = await open_problem(damaged);
    const data = join(damaged.baseDir, "Quirlo-data");
    await expect
      .poll(() => page.locator(".start-problem-headline").textContent())
      .toBe("工作区文件已损坏，无法打开。");
    expect(await page.locator(".start-problem-file").textContent()).toBe(join(data, "quirlo.db"));
    // The library's words wait behind a detail the user can open.
    const details = page.locator("details.start-problem-details");
    expect(await details.evaluate((element) => (element as HTMLDetailsElement).open)).toBe(false);
    expect(await page.locator(".start-problem-detail").isVisible()).toBe(false);
    await details.locator("summary").click();
    await page.locator(".start-problem-detail").waitFor();
    expect(await page.locator(".start-problem-backup-time").textContent()).toMatch(
      /^这个备份保存的是 .+ 时的内容，之后的更改不在其中。$/,
    );
    await expect
      .poll(() => page.locator(".start-problem-backup").textContent())
      .toBe(`最新的可用备份：${backup_name}`);
    await page.getByRole("button", { name: "选择其他数据文件夹" }).waitFor();
    await page.getByRole("button", { name: "退出" }).waitFor();

    await page.getByRole("button", { name: "从这个备份恢复" }).click();
    const told = page.locator(".start-problem-restored p");
    await told.first().waitFor();
    const lines = await told.allTextContents();
    const kept = (await readdir(data)).filter((name) => name.startsWith("quirlo-damaged-"));
    expect(kept.filter((name) => name.endsWith(".db"))).toHaveLength(1);
    expect(lines[0]).toMatch(/^已还原到 .+ 的备份，之后的更改不在工作区中。$/);
    expect(lines[1]).toBe(
      `损坏的工作区文件原样保留在：${join(
        data,
        kept.find((name) => name.endsWith(".db"))!,
      )}`,
    );
    // The copied folder's files are newer than the backup; they are copied aside before the
    // launch's mirror run writes the backup's pages over them.
    const newer = (await readdir(data)).filter((name) => name.startsWith("quirlo-newer-files-"));
    expect(newer).toHaveLength(1);
    expect(lines[2]).toMatch(
      new RegExp(
        `^Markdown 副本中比这个备份新的 \\d+ 个文件已复制到：${escape_regexp(join(data, newer[0] ?? ""))}$`,
      ),
    );
    await page.getByRole("button", { name: "打开工作区" }).click();
    await tree_row(page, "Kept notes").waitFor();
  });

  it("shows the same screen over the interface when a later read meets a damaged leaf", async () => {
    const made = await start_app();
    let later: RunningApp | undefined;
    try {
      const page = await made.open();
      for (let i = 0; i < 120; i += 1)
        await invoke(page, "create_page", { input: { title: `Note ${i} ${"·".repeat(80)}` } });
      const sound = await invoke<{ filename: string }>(page, "create_backup_now");
      const base = await scratch_folder("quirlo-e2e-leaf-");
      await cp(made.baseDir, base, { recursive: true });
      await rm(join(base, "quirlo-config.json"));
      const data = join(base, "Quirlo-data");
      await damage_a_pages_leaf(join(data, "quirlo.db"));
      later = await start_app(base);
      const shown = await later.context.newPage();
      await shown.goto(later.url);
      await shown.locator(".start-problem-over").waitFor();
      expect(await shown.locator(".start-problem-headline").textContent()).toBe(
        "读取工作区时发现文件已损坏，部分内容无法读出。",
      );
      expect(await shown.locator(".start-problem-backup").textContent()).toBe(
        `最新的可用备份：${sound.filename}`,
      );
      await shown.getByRole("button", { name: "从这个备份恢复" }).click();
      const told = shown.locator(".start-problem-restored p");
      await told.first().waitFor();
      expect(await told.nth(1).textContent()).toMatch(
        /^损坏的工作区文件原样保留在：.+quirlo-damaged-/,
      );
      await shown.getByRole("button", { name: "打开工作区" }).click();
      await tree_row(shown, `Note 0 ${"·".repeat(80)}`).waitFor();
      expect(await shown.locator(".start-problem").count()).toBe(0);
      expect((await invoke<unknown[]>(shown, "list_pages")).length).toBeGreaterThan(120);
    } finally {
      await later?.stop();
      await made.stop();
    }
  });

  it("asks once before the backup panel restores and names the copy it kept", async () => {
    const page = await first.open();
    await create_page(page, "After the backup");
    const settings = page.getByRole("dialog", { name: "偏好设置中心" });
    await until(async () => {
      if ((await settings.count()) === 0) await page.keyboard.press("Control+,");
      return (await settings.count()) > 0;
    });
    await settings.getByRole("button", { name: "备份与数据安全", exact: true }).click();
    await settings
      .locator(".nb-backup-row", { hasText: backup_name })
      .getByRole("button", { name: "一键还原此备份" })
      .click();
    const question = page.getByRole("alertdialog", { name: "还原此备份？" });
    expect(await question.textContent()).toMatch(/之后的更改不在其中。.*-pre-restore\.db/);
    await question.getByRole("button", { name: "取消" }).click();
    await question.waitFor({ state: "detached" });
    expect(await tree_row(page, "After the backup").count()).toBe(1);

    await settings
      .locator(".nb-backup-row", { hasText: backup_name })
      .getByRole("button", { name: "一键还原此备份" })
      .click();
    await question.getByRole("button", { name: "还原", exact: true }).click();
    const banner = settings.locator(".nb-settings-banner");
    await banner.getByText(/^还原前的工作区已另存为备份：/).waitFor();
    const line = await banner.getByText(/^还原前的工作区已另存为备份：/).textContent();
    const copy = line!.slice("还原前的工作区已另存为备份：".length);
    expect(copy.startsWith(join(first.baseDir, "Quirlo-data", "backups", "backup-"))).toBe(true);
    expect(copy.endsWith("-pre-restore.db")).toBe(true);
    expect(await readdir(join(first.baseDir, "Quirlo-data", "backups"))).toContain(
      copy.slice(copy.lastIndexOf("/") + 1),
    );
    await page.keyboard.press("Escape");
    await until(async () => (await tree_row(page, "After the backup").count()) === 0);
    await tree_row(page, "Kept notes").waitFor();
  });
});
