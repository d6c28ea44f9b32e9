// Browser figures of the English mode on the release build: translating the whole window with
// a sidebar tree of 1,000 pages, and a key press in a note with English on beside Chinese. It
// prints the figures against their targets and never fails on a miss.
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { median, report, time_key_frames } from "./measure.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
process.env.QUIRLO_BIN ??= resolve(UI_DIR, "../build-bench/quirlo");
const { module: app_support } = await runnerImport(resolve(UI_DIR, "e2e/support/app.ts"));
const { module: ui_support } = await runnerImport(resolve(UI_DIR, "e2e/support/ui.ts"));
const { start_app, invoke } = app_support;
const { tree_row } = ui_support;

const PAGES = 1_000;
const SWITCHES = 9;
const KEYSTROKES = 40;
const NOTE = "Typing note";

/** From the language event until the frame after it is painted, the page translated by then. */
function time_switch(page, language) {
  return page.evaluate(
    (detail) =>
      new Promise((done) => {
        const started = performance.now();
        window.dispatchEvent(new CustomEvent("quirlo:ui-lang-changed", { detail }));
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done(performance.now() - started);
        requestAnimationFrame(() => channel.port2.postMessage(null));
      }),
    language,
  );
}

async function time_keys(page) {
  const block = page.locator(".nb-page-view .nb-editor-block [contenteditable]").first();
  await block.click();
  await page.keyboard.press("End");
  return time_key_frames(page, KEYSTROKES, (key) => String.fromCharCode(97 + (key % 26)));
}

const app = await start_app();
try {
  const page = await app.open();
  page.setDefaultTimeout(60_000);
  for (let index = 0; index < PAGES; ++index)
    await invoke(page, "create_page", { input: { title: `页面 ${index}` } });
  const note = await invoke(page, "create_page", { input: { title: NOTE } });
  await invoke(page, "save_page_blocks", {
    pageId: note.id,
    blocks: [{ id: "typing", blockType: "paragraph", content: "", plainText: "", props: {} }],
  });
  await page.reload();
  await page
    .locator(".nb-tree .nb-tree-row")
    .nth(PAGES - 1)
    .waitFor();
  const rows = await page.locator(".nb-tree .nb-tree-row").count();

  // The first switch also loads the dictionary chunk.
  const first = await time_switch(page, "en");
  const switches = [];
  const back = [];
  for (let round = 0; round < SWITCHES; ++round) {
    back.push(await time_switch(page, "zh"));
    switches.push(await time_switch(page, "en"));
  }
  const elements = await page.evaluate(() => document.body.getElementsByTagName("*").length);

  // Alternating halves, so neither language profits from a warmer page.
  await tree_row(page, NOTE).click();
  const english = [];
  const chinese = [];
  for (const language of ["zh", "en", "zh", "en"]) {
    await time_switch(page, language);
    (language === "en" ? english : chinese).push(...(await time_keys(page)));
  }

  console.log(
    `English mode, a sidebar of ${rows} page rows (${elements} elements), chromium headless:`,
  );
  report(`switch to English until painted (median of ${SWITCHES})`, 100, median(switches));
  console.log(`  the first switch, loading the dictionary: ${first.toFixed(1)} ms`);
  // Back to Chinese writes the same nodes without looking anything up: most of either figure is
  // the browser restyling and painting the changed page.
  console.log(`  switch back to Chinese until painted: ${median(back).toFixed(1)} ms`);
  const gap = median(english) - median(chinese);
  report(`key press, English beside Chinese (medians of ${english.length})`, 2, gap);
  console.log(
    `  key press to painted frame: English ${median(english).toFixed(1)} ms, Chinese ${median(chinese).toFixed(1)} ms`,
  );
} finally {
  await app.stop();
}
