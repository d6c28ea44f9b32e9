// The 10,000-block page opened from the tree in the served interface on a copy of the generated
// 50,000-page workspace (`node bench/long-page-bench.mjs 10k`: the 10,000-page one): from the
// click until a key typed in its first block shows, and the main thread's long tasks from the
// click until the page has settled, beside a bare page of the same server fetching the same
// `get_page_detail` answer and parsing it, whole and in the parts the interface reads. The long
// tasks are read twice: in the browser driven by playwright (as the other benchmarks read them)
// and in a plain chromium that nothing instruments (plain-chromium.mjs). `--trace FILE` records
// the last opening in chromium's trace format, with its script's samples. Prints the load beside
// each figure; never fails on a miss, only when it cannot measure.
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import {
  app_support,
  LONG_PAGE_BLOCKS,
  long_page_blocks,
  median,
  range,
  report,
  SCALE_WORKSPACES,
  start_app_on_copy,
  wait_until_idle,
} from "./measure.mjs";
import { plain_chromium } from "./plain-chromium.mjs";

const { start_app, invoke } = await app_support();

const SCALE = SCALE_WORKSPACES[process.argv[2] === "10k" ? 0 : 1];
const TRACE = process.argv.includes("--trace")
  ? process.argv[process.argv.indexOf("--trace") + 1]
  : null;
const ROUNDS = 5;
const LONG_TASK_MS = 50;
const TYPABLE_MS = 700;
// How the interface reads a long page (FIRST_BLOCKS and PART_BLOCKS in lib/page-parts.ts).
const PARTS = { first: 200, rest: 1000 };
PARTS.count = 1 + Math.ceil((LONG_PAGE_BLOCKS - PARTS.first) / PARTS.rest);
// The generated workspace's long page, shown near the top of the tree; it is given 10,000 blocks.
const PAGE_ID = "bench-big-page";
const FIRST = '.nb-page-view [data-block-editable-id="long-0"]';

const load = () => loadavg()[0].toFixed(1);
const longest = (tasks) => (tasks.length === 0 ? 0 : Math.max(...tasks));

/** Run in a page: every long task from now on lands in `__benchTasks` as [start, duration]. */
function watch_long_tasks() {
  window.__benchTasks = [];
  window.__benchObserver?.disconnect();
  window.__benchObserver = new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      window.__benchTasks.push([entry.startTime, entry.duration]);
  });
  window.__benchObserver.observe({ type: "longtask" });
}

/** The long tasks since `watch_long_tasks`, once those still running have been reported. */
async function long_tasks(page) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done))));
  return page.evaluate(() => window.__benchTasks.map(([, duration]) => duration));
}

// Another page first, settled, so each opening starts from the same state.
async function leave(page) {
  await page
    .locator(`.nb-page-tree .nb-tree-row:not([data-page-row-id="${PAGE_ID}"])`)
    .first()
    .click();
  await page.locator(FIRST).waitFor({ state: "detached" });
  await wait_until_idle(page, 60_000);
}

/** From the click on the tree row until a character typed at the end of the first block shows. */
async function time_typable(page) {
  await leave(page);
  const started = performance.now();
  await page.locator(`.nb-page-tree [data-page-row-id="${PAGE_ID}"]`).click();
  await page.locator(FIRST).click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("!");
  await page.waitForFunction(
    (selector) => document.querySelector(selector).textContent.endsWith("!"),
    FIRST,
    { polling: "raf" },
  );
  const elapsed = performance.now() - started;
  await page.keyboard.press("Backspace");
  await page.waitForFunction(
    (selector) => !document.querySelector(selector).textContent.endsWith("!"),
    FIRST,
    { polling: "raf" },
  );
  return elapsed;
}

/** The long tasks from the click on the tree row until the opened page has settled. */
// Chromium's trace of what follows until `stop`: its tasks with their scripts, layouts and
// collections, as the performance panel reads it.
async function start_trace(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Tracing.start", {
    categories:
      "devtools.timeline,disabled-by-default-devtools.timeline,v8,v8.execute,disabled-by-default-v8.cpu_profiler",
    transferMode: "ReturnAsStream",
  });
  return async () => {
    const complete = new Promise((done) => cdp.once("Tracing.tracingComplete", done));
    await cdp.send("Tracing.end");
    const { stream } = await complete;
    const parts = [];
    for (;;) {
      const { data, eof } = await cdp.send("IO.read", { handle: stream });
      parts.push(data);
      if (eof) break;
    }
    writeFileSync(TRACE, parts.join(""));
    await cdp.detach();
  };
}

/** The long tasks from the click on the tree row until the opened page has settled. */
async function open_tasks(page, trace) {
  await leave(page);
  const stop = trace ? await start_trace(page) : null;
  await page.evaluate(watch_long_tasks);
  // Settled once every part of the page has arrived and a second passed without a long task.
  const read = [];
  const count = (request) => request.url().endsWith("/ipc/get_page_detail") && read.push(request);
  page.on("requestfinished", count);
  await page.locator(`.nb-page-tree [data-page-row-id="${PAGE_ID}"]`).click();
  await page.locator(FIRST).waitFor();
  while (read.length < PARTS.count) await page.waitForEvent("requestfinished");
  page.off("requestfinished", count);
  await wait_until_idle(page, 60_000);
  const tasks = await long_tasks(page);
  await stop?.();
  return tasks;
}

/**
 * Run in a page of the server's origin: the reference, fetching the page's `get_page_detail`
 * answer and parsing it, nothing else; its wall time, its size and the long tasks meanwhile.
 * Given `parts` (the first part's blocks, then each later part's), the page is read in those
 * parts one after another, as the interface reads it (lib/page-parts.ts).
 */
async function read_answer({ key, id, parts }) {
  const tasks = [];
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) tasks.push(entry.duration);
  });
  observer.observe({ type: "longtask" });
  const read = async (args) => {
    const answer = await fetch("/ipc/get_page_detail", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Quirlo-Key": key },
      body: JSON.stringify({ id, ...args }),
    });
    const text = await answer.text();
    return { text, detail: JSON.parse(text) };
  };
  const started = performance.now();
  const { text, detail } = await read(parts ? { limit: parts.first } : {});
  let bytes = text.length;
  let blocks = detail.blocks.length;
  while (parts && blocks < detail.blockCount) {
    const part = await read({ from: blocks, limit: parts.rest });
    bytes += part.text.length;
    blocks += part.detail.blocks.length;
  }
  if (blocks === 0) throw new Error("no blocks read");
  const wall = performance.now() - started;
  await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 100)));
  observer.disconnect();
  return { wall, bytes, tasks };
}

/**
 * Run in the interface: another page opened and settled, then the long page from its tree row
 * until it has settled (a second without a long task); the long tasks meanwhile.
 */
async function open_in_page({ row, away, first, parts }) {
  const shown = (selector, wanted) =>
    new Promise((done) => {
      const look = () =>
        (document.querySelector(selector) !== null) === wanted
          ? done()
          : requestAnimationFrame(look);
      look();
    });
  const settled = (tasks) =>
    new Promise((done) => {
      const check = () =>
        performance.now() - Math.max(tasks.last, tasks.from) > 1000
          ? done()
          : setTimeout(check, 100);
      check();
    });
  const watched = { list: [], last: 0, from: 0 };
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      watched.list.push(entry.duration);
      watched.last = entry.startTime + entry.duration;
    }
  });
  await shown(row, true);
  document.querySelector(away).click();
  await shown(first, false);
  observer.observe({ type: "longtask" });
  watched.from = performance.now();
  await settled(watched);
  watched.list = [];
  performance.clearResourceTimings();
  watched.from = performance.now();
  document.querySelector(row).click();
  await shown(first, true);
  // Settled once every part of the page has arrived and a second passed without a long task.
  await new Promise((done) => {
    const look = () =>
      performance
        .getEntriesByType("resource")
        .filter((entry) => entry.name.endsWith("/ipc/get_page_detail")).length >= parts
        ? done()
        : setTimeout(look, 20);
    look();
  });
  watched.from = performance.now();
  await settled(watched);
  observer.disconnect();
  return watched.list;
}

const ROW = `.nb-page-tree [data-page-row-id="${PAGE_ID}"]`;
const AWAY = `.nb-page-tree .nb-tree-row:not([data-page-row-id="${PAGE_ID}"])`;

/** The openings' long tasks and the reference's in a chromium that nothing instruments. */
async function plain_runs(app) {
  const browser = await plain_chromium();
  try {
    const tab = await browser.open(app.url);
    const openings = [];
    for (let round = 0; round < ROUNDS; ++round)
      openings.push(
        await tab.evaluate(open_in_page, {
          row: ROW,
          away: AWAY,
          first: FIRST,
          parts: PARTS.count,
        }),
      );
    const reads = await reference_reads(app, (args) => tab.evaluate(read_answer, args));
    await tab.close();
    return { openings, reads };
  } finally {
    await browser.stop();
  }
}

async function bare_reads(app) {
  const bare = await app.context.newPage();
  await bare.goto(`${new URL(app.url).origin}/bench-bare`);
  await bare.setContent("<!doctype html><meta charset='utf-8'><body></body>");
  const reads = await reference_reads(app, (args) => bare.evaluate(read_answer, args));
  await bare.close();
  return reads;
}

/** The reference's rounds, the answer whole and in the interface's parts in turn. */
async function reference_reads(app, evaluate) {
  const key = new URL(app.url).searchParams.get("key");
  const reads = { whole: [], parts: [] };
  for (let round = 0; round < ROUNDS; ++round) {
    reads.whole.push(await evaluate({ key, id: PAGE_ID }));
    reads.parts.push(await evaluate({ key, id: PAGE_ID, parts: PARTS }));
  }
  return reads;
}

function task_lines(what, openings, reads) {
  const longests = openings.map(longest);
  report(`${what}: longest task opening it (median of ${ROUNDS})`, LONG_TASK_MS, median(longests));
  console.log(
    `    per opening ${longests.map((ms) => ms.toFixed(0)).join(", ")} ms, ` +
      `${openings.map((list) => list.filter((ms) => ms > LONG_TASK_MS).length).join(", ")} over ${LONG_TASK_MS} ms; load ${load()}`,
  );
  for (const [how, rounds] of [
    ["whole", reads.whole],
    ["in the interface's parts", reads.parts],
  ]) {
    console.log(
      `    bare page fetching and parsing the answer ${how} (${(rounds[0].bytes / 1e6).toFixed(1)} MB): ` +
        `${range(rounds.map((one) => one.wall))} ms, longest task ${range(rounds.map((one) => longest(one.tasks)))} ms ` +
        `(median ${median(rounds.map((one) => longest(one.tasks))).toFixed(0)}); load ${load()}`,
    );
  }
}

console.log(
  `the 10,000-block page opened from the tree, ${SCALE.name}, chromium headless; load ${load()}`,
);
const app = await start_app_on_copy(start_app, SCALE.db, "quirlo-long-page-bench-");
try {
  const page = await app.open();
  page.setDefaultTimeout(120_000);
  await invoke(page, "save_page_blocks", { pageId: PAGE_ID, blocks: long_page_blocks() });
  await page.reload();
  await page.locator(`.nb-page-tree [data-page-row-id="${PAGE_ID}"]`).waitFor();
  await wait_until_idle(page, 60_000);

  const typable = [];
  const tasks = [];
  for (let round = 0; round < ROUNDS; ++round) {
    typable.push(await time_typable(page));
    tasks.push(await open_tasks(page, TRACE !== null && round === ROUNDS - 1));
  }
  const bare = await bare_reads(app);
  const plain = await plain_runs(app);

  report(`open until typable (median of ${ROUNDS}, load ${load()})`, TYPABLE_MS, median(typable));
  console.log(`    each ${range(typable)} ms`);
  task_lines("driven by playwright", tasks, bare);
  task_lines("plain chromium", plain.openings, plain.reads);
  if (TRACE !== null) console.log(`  trace of the last opening: ${TRACE}`);
} finally {
  await app.stop();
}
