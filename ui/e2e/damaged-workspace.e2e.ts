// A workspace file damaged between two runs: the served page says which file and what is wrong,
// offers the newest sound backup, and restoring it brings the notes back, with the damaged file
// kept beside it.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { cp, open, readdir, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { invoke, scratch_folder, start_app, type RunningApp } from "./support/app";
import { tree_row, until } from "./support/ui";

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
  // A copy does not keep the files' times, which order the backups: only the one made above stays
  // sound, beside one that fails its check.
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
    await expect
      .poll(() => page.locator(".start-problem-backup").textContent())
      .toBe(`最新的可用备份：${backup_name}`);
    await page.getByRole("button", { name: "选择其他数据文件夹" }).waitFor();
    await page.getByRole("button", { name: "退出" }).waitFor();

    await page.getByRole("button", { name: "从这个备份恢复" }).click();
    await tree_row(page, "Kept notes").waitFor();
    const kept = (await readdir(data)).filter((name) => name.startsWith("quirlo-damaged-"));
    expect(kept.some((name) => name.endsWith(".db"))).toBe(true);
  });
});
