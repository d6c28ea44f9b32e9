// Browser figures of the text-file editor on the release build: a 600,000-character source file
// (open until typable, a key until the next frame, against a bare text area holding the same
// text), a 20 MB log opened plain, and a find that collects 10,000 matches. It prints the figures
// against their targets and never fails on a miss; it fails only when it cannot measure.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { median, report, time_key_frames } from "./measure.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
process.env.QUIRLO_BIN ??= resolve(UI_DIR, "../build-bench/quirlo");
const { module: app_support } = await runnerImport(resolve(UI_DIR, "e2e/support/app.ts"));
const { module: ui_support } = await runnerImport(resolve(UI_DIR, "e2e/support/ui.ts"));
const { start_app } = app_support;
const { folder_row, open_folder_in_sidebar } = ui_support;

const KEYSTROKES = 40;

function source_text() {
  const lines = [];
  let length = 0;
  for (let i = 0; length < 600_000 - 60; i += 1) {
    const line = `const value${i} = compute("item ${i}", ${i * 7}); // step ${i}`;
    lines.push(line);
    length += line.length + 1;
  }
  return lines.join("\n").slice(0, 600_000);
}

function log_text() {
  const chunk = [];
  let size = 0;
  for (let i = 0; size < 20 * 1024 * 1024 - 200; i += 1) {
    const line = `2024-05-0${(i % 9) + 1} 12:${String(i % 60).padStart(2, "0")}:00 INFO worker ${i % 16} handled request ${i}`;
    chunk.push(line);
    size += line.length + 1;
  }
  return chunk.join("\n");
}

/** From the click in the folder tree until a character typed at the start is in the text. */
async function time_opening(page, folder, name) {
  const started = Date.now();
  await folder_row(page, join(folder, name)).click();
  // Found and focused by script, as in the bare page: a locator would also copy the 20 MB text
  // into its own description of the element.
  await page.waitForFunction(
    (shown) =>
      document.querySelector(".nb-texted-status-path")?.textContent?.includes(shown) &&
      document.querySelector(".nb-texted-area") !== null,
    name,
    { polling: "raf", timeout: 60_000 },
  );
  await page.evaluate(() => document.querySelector(".nb-texted-area").focus());
  await page.keyboard.type("!");
  await page.waitForFunction(
    () => document.querySelector(".nb-texted-area").value.startsWith("!"),
    null,
    { polling: "raf" },
  );
  const elapsed = Date.now() - started;
  await page.keyboard.press("Backspace");
  return elapsed;
}

/**
 * The same measure on a bare text area (unwrapped, monospace, as the editor shows it) in a page of
 * its own: from putting the text in until a character typed at the start is in it.
 */
async function time_bare_opening(context, text) {
  const bare = await context.newPage();
  try {
    await bare.setContent(
      "<textarea wrap='off' style='width:800px;height:600px;font:14px monospace;white-space:pre'></textarea>",
    );
    await bare.evaluate((value) => (window.__benchText = value), text);
    const started = Date.now();
    await bare.evaluate(() => {
      const area = document.querySelector("textarea");
      area.value = window.__benchText;
      area.focus();
      area.setSelectionRange(0, 0);
    });
    await bare.keyboard.type("!");
    await bare.waitForFunction(
      () => document.querySelector("textarea").value.startsWith("!"),
      null,
      { polling: "raf" },
    );
    return Date.now() - started;
  } finally {
    await bare.close();
  }
}

async function time_keystrokes(page, selector) {
  await page.locator(selector).focus();
  return time_key_frames(page, KEYSTROKES, (index) => String.fromCharCode(97 + (index % 26)));
}

const folder = mkdtempSync(join(tmpdir(), "quirlo-text-bench-"));
const source = source_text();
const log = log_text();
writeFileSync(join(folder, "big.ts"), source);
writeFileSync(join(folder, "app.log"), log);
const app = await start_app();
try {
  const page = await app.open();
  page.setDefaultTimeout(60_000);
  await page.evaluate(() => localStorage.setItem("quirlo.textEditor.autoSave", "0"));
  await open_folder_in_sidebar(page, folder, "Bench");
  await folder_row(page, folder).click();

  const opening = await time_opening(page, folder, "big.ts");
  const bareOpening = await time_bare_opening(page.context(), source);
  await page.keyboard.press("Control+End");
  const keys = await time_keystrokes(page, ".nb-texted-area");
  const bare = await page.context().newPage();
  await bare.setContent("<textarea style='width:800px;height:600px'></textarea>");
  await bare.locator("textarea").evaluate((area, text) => {
    area.value = text;
  }, source);
  await bare.evaluate(() => {
    const area = document.querySelector("textarea");
    area.setSelectionRange(area.value.length, area.value.length);
  });
  const floor = await time_keystrokes(bare, "textarea");
  await bare.close();

  const logOpening = await time_opening(page, folder, "app.log");
  const bareLogOpening = await time_bare_opening(page.context(), log);
  await page.locator(".nb-texted-area").focus();
  await page.keyboard.press("Control+f");
  const find = await page.evaluate(async () => {
    const input = document.querySelector(".nb-texted-find-input");
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    const started = performance.now();
    setter.call(input, "INFO");
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await new Promise((done) => {
      const check = () => {
        const count = document.querySelector(".nb-texted-find-count")?.textContent ?? "";
        if (count.includes("10000")) requestAnimationFrame(() => done(null));
        else requestAnimationFrame(check);
      };
      check();
    });
    return performance.now() - started;
  });

  console.log("text-file editor, chromium headless:");
  report("600,000 characters: open until typable", 1000, opening);
  console.log(`  a bare text area given the same text, until typable: ${bareOpening} ms`);
  report(`  a key until the next frame (median of ${keys.length})`, 16, median(keys));
  console.log(
    `  the same key in a bare text area with that text: ${median(floor).toFixed(1)} ms (within 1.5×: ${median(keys) <= 1.5 * median(floor) ? "yes" : "no"})`,
  );
  report("20 MB log opens plain, until typable", 2000, logOpening);
  console.log(`  a bare text area given the same text, until typable: ${bareLogOpening} ms`);
  report("find collecting 10,000 matches", 200, find);
} finally {
  await app.stop();
  rmSync(folder, { recursive: true, force: true });
}
