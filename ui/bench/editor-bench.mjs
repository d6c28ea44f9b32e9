// Browser figures of the page editor on the release build: opening a 10,000-block page (about
// 1 MB of text), a keystroke in it and the save of that keystroke. It prints the figures against
// their targets and never fails on a miss; it fails only when it cannot measure.
import { loadavg } from "node:os";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import {
  LONG_PAGE_BLOCKS as BLOCKS,
  long_page_blocks,
  median,
  report,
  time_key_frames,
} from "./measure.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
process.env.QUIRLO_BIN ??= resolve(UI_DIR, "../build-bench/quirlo");
// The journeys' helpers are TypeScript; vite's runner loads them as the journeys see them.
const { module: app_support } = await runnerImport(resolve(UI_DIR, "e2e/support/app.ts"));
const { module: ui_support } = await runnerImport(resolve(UI_DIR, "e2e/support/ui.ts"));
const { start_app, invoke } = app_support;
const { tree_row } = ui_support;

const KEYSTROKES = 50;
const SAVES = 15;
// The editor's pause before it saves (PAGE_SAVE_DELAY_MS in src/lib/save-queue.ts).
const SAVE_DELAY_MS = 300;
const OPENINGS = 3;
const TITLE = "Long page";
const editable_of = (id) => `.nb-page-view [data-block-editable-id="${id}"]`;

// From the click on the page in the sidebar until a character typed in the first block is on
// screen.
async function time_opening(page) {
  await page.locator(".nb-sidebar-quick-btn", { hasText: "新建页面" }).click();
  await page.locator(".nb-page-title").waitFor();
  const started = performance.now();
  await tree_row(page, TITLE).click();
  const first = page.locator(editable_of("long-0"));
  await first.click();
  // The end of the block, not of its first line: a heading may wrap.
  await page.keyboard.press("Control+End");
  await page.keyboard.type("!");
  await page.waitForFunction(
    (selector) => document.querySelector(selector).textContent.endsWith("!"),
    editable_of("long-0"),
    { polling: "raf" },
  );
  const elapsed = performance.now() - started;
  await page.keyboard.press("Backspace");
  return elapsed;
}

// The page scrolled to its middle, and the block shown at the centre of the window.
async function middle_block(page) {
  const id = await page.evaluate(async () => {
    const canvas = document.querySelector(".nb-page-view .nb-editor-canvas");
    let scroller = canvas.parentElement;
    while (!["auto", "scroll"].includes(getComputedStyle(scroller).overflowY)) {
      scroller = scroller.parentElement;
    }
    scroller.scrollTop = scroller.scrollHeight / 2;
    const box = scroller.getBoundingClientRect();
    // The row window may still be laying out the rows around the new position.
    for (let attempt = 0; attempt < 20; ++attempt) {
      await new Promise((done) => setTimeout(done, 500));
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      const row = hit?.closest("[data-block-id]");
      if (row) return row.getAttribute("data-block-id");
    }
    throw new Error("no block at the centre of the page");
  });
  return page.locator(editable_of(id));
}

// Each key press in a block in the middle of the page, from the key event to the frame after it.
async function time_keystrokes(page, editable) {
  await editable.click();
  await page.keyboard.press("End");
  return time_key_frames(page, KEYSTROKES, (key) => String.fromCharCode(97 + (key % 26)));
}

// Run in the page before its scripts: each save of the page's blocks is timed from the firing of
// the editor's save timer (the items, the request's text, its sending, the server and the read
// of the answer) until the answer's text has been read, and the part before the request left.
function watch_saves(delay) {
  const saves = [];
  window.__benchSaves = saves;
  let fired = null;
  const set_timer = window.setTimeout.bind(window);
  window.setTimeout = (run, ms, ...rest) => {
    if (ms !== delay || typeof run !== "function") return set_timer(run, ms, ...rest);
    return set_timer(() => {
      fired = performance.now();
      // The save's request leaves in the promise jobs after the timer's task.
      set_timer(() => (fired = null), 0);
      run();
    }, ms);
  };
  const send = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const answer = send(input, init);
    const started = fired;
    if (started === null || !String(input).endsWith("/ipc/save_page_blocks")) return answer;
    const sent = performance.now() - started;
    return answer.then((response) => {
      const read = response.text.bind(response);
      response.text = () =>
        read().then((text) => {
          saves.push({ sent, total: performance.now() - started });
          return text;
        });
      return response;
    });
  };
}

// Saves of one key each, typed into the focused block, each waited for before the next.
async function time_saves(page) {
  const before = await page.evaluate(() => window.__benchSaves.length);
  for (let index = 0; index < SAVES; ++index) {
    await page.keyboard.press(String.fromCharCode(97 + (index % 26)));
    await page.waitForFunction((seen) => window.__benchSaves.length > seen, before + index, {
      polling: 50,
    });
  }
  return page.evaluate((from) => window.__benchSaves.slice(from), before);
}

// The browser alone sending a request of the same size as the page's saves do: the page posts
// bytes of the request's length, with its key, to a command the server does not have, which it
// reads whole and answers at once.
async function time_bare_uploads(page, length) {
  return page.evaluate(async (size) => {
    const times = [];
    const bytes = new Uint8Array(size).fill(0x20);
    const headers = {
      "Content-Type": "application/json",
      "X-Quirlo-Key": new URLSearchParams(location.search).get("key"),
    };
    for (let round = 0; round < 5; ++round) {
      const started = performance.now();
      const answer = await fetch("/ipc/no_such_command", { method: "POST", headers, body: bytes });
      await answer.text();
      times.push(performance.now() - started);
    }
    return times;
  }, length);
}

const app = await start_app();
try {
  await app.context.addInitScript(watch_saves, SAVE_DELAY_MS);
  const page = await app.open();
  page.setDefaultTimeout(60_000);
  const created = await invoke(page, "create_page", { input: { title: TITLE } });
  await invoke(page, "save_page_blocks", { pageId: created.id, blocks: long_page_blocks() });
  await page.reload();
  await tree_row(page, TITLE).waitFor();

  const openings = [];
  for (let round = 0; round < OPENINGS; ++round) openings.push(await time_opening(page));
  const keys = await time_keystrokes(page, await middle_block(page));
  // The keystrokes' own save, then one save per key.
  await page.waitForFunction(() => window.__benchSaves.length > 0, null, { polling: 50 });
  const saves = await time_saves(page);
  const load = loadavg()[0];
  const request_length = Buffer.byteLength(
    JSON.stringify({ pageId: created.id, blocks: long_page_blocks() }),
  );
  const uploads = await time_bare_uploads(page, request_length);
  // The same measure on a bare editable element without any script: the part of the figure that
  // is the browser's own (mostly the wait for the next frame).
  const bare = await page.context().newPage();
  await bare.setContent("<div contenteditable>plain text</div>");
  const floor = await time_keystrokes(bare, bare.locator("[contenteditable]"));

  console.log(`editor, a page of ${BLOCKS} blocks (about 1 MB of text), chromium headless:`);
  report(`open until typable (median of ${OPENINGS})`, 1000, median(openings));
  report(`key press to painted frame (median of ${keys.length})`, 16, median(keys));
  console.log(`  the same key press in a bare editable element: ${median(floor).toFixed(1)} ms`);
  console.log(
    `  openings ${openings.map((ms) => ms.toFixed(0)).join(", ")} ms; slowest key ${Math.max(...keys).toFixed(1)} ms`,
  );
  report(
    `one-block save from its timer to the answer read (median of ${saves.length}, load ${load.toFixed(1)})`,
    50,
    median(saves.map((save) => save.total)),
  );
  console.log(
    `  of which until the request left: ${median(saves.map((save) => save.sent)).toFixed(1)} ms; ` +
      `slowest save ${Math.max(...saves.map((save) => save.total)).toFixed(1)} ms`,
  );
  console.log(
    `  the browser alone posting ${(request_length / 1e6).toFixed(1)} MB to the same server ` +
      `(median of ${uploads.length}): ${median(uploads).toFixed(1)} ms`,
  );
} finally {
  await app.stop();
}
