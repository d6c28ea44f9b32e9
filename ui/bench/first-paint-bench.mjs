// The served interface's first paint on copies of the generated 10,000- and 50,000-page
// workspaces, beside a bare page doing the same work in the same run: from navigation with an
// empty browser cache until the tree's first rows (and the title of the page the interface opens
// at start) are painted, against a page at the same origin that asks `list_pages` with the same
// key, parses it and writes the first screen of top-level titles as plain elements. Alternating,
// median of 5 each; prints the ratio, the interface's long tasks until its paint, the server's
// CPU time beside the wall time, and the machine's load. Fails only when it cannot measure.
import { readFileSync, readdirSync } from "node:fs";
import { loadavg } from "node:os";
import {
  SCALE_WORKSPACES,
  app_support,
  median,
  range,
  wait_until_idle,
  start_app_on_copy,
} from "./measure.mjs";

const { start_app, invoke } = await app_support();

const RUNS = 5;
const TARGET_RATIO = 1.5;
const LONG_TASK_MS = 50;
// The rows of the tree's first screen at the journeys' 1280×800 window.
const FIRST_SCREEN_ROWS = 40;
const BARE_PATH = "/bench-bare-first-paint";

const load = () => loadavg()[0].toFixed(1);

/**
 * Run in the page before its own scripts: from the time origin (the navigation's start) it looks
 * in each frame for every `wanted` element (a selector and the text it must hold; `value` for a
 * form field) and sets `__benchShownAt` once the frame that shows them all has been painted. It
 * keeps the main thread's long tasks meanwhile.
 */
function watch_first_paint(wanted) {
  window.__benchShownAt = null;
  window.__benchTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      window.__benchTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: "longtask" });
  const channel = new MessageChannel();
  channel.port1.onmessage = () => (window.__benchShownAt = performance.now());
  const shows = ({ selector, text, value }) =>
    [...document.querySelectorAll(selector)].some((element) =>
      value ? element.value === text : element.textContent.includes(text),
    );
  // The frame whose callbacks first find them paints them; the message runs after that frame.
  const look = () => {
    if (wanted.every(shows)) channel.port2.postMessage(null);
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

/** The bare page: one command, its answer parsed, the first screen of top-level titles. */
function bare_page_html(key) {
  const script = `
    fetch("/ipc/list_pages", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Quirlo-Key": ${JSON.stringify(key)} },
      body: "{}",
    })
      .then((res) => res.text())
      .then((text) => {
        const rows = JSON.parse(text)
          .filter((page) => page.parentId === null)
          .sort((a, b) => a.sortOrder - b.sortOrder || (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0))
          .slice(0, ${FIRST_SCREEN_ROWS});
        const box = document.getElementById("rows");
        for (const page of rows) {
          const row = document.createElement("div");
          row.className = "bare-row";
          row.textContent = page.title || "无标题";
          box.append(row);
        }
      });`;
  return `<!doctype html><html><head><meta charset="utf-8"><title>bare</title></head><body><div id="rows"></div><script>${script}</script></body></html>`;
}

/** What the interface shows once it shows the workspace: the first top-level row, the open page. */
async function expected_first_screen(page) {
  const pages = await invoke(page, "list_pages");
  const settings = await invoke(page, "get_settings");
  const topLevel = pages
    .filter((one) => one.parentId === null)
    .sort(
      (a, b) =>
        a.sortOrder - b.sortOrder ||
        (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0),
    );
  const opened = pages.find((one) => one.id === settings.lastActivePageId) ?? pages[0] ?? undefined;
  return {
    firstRow: topLevel[0].title || "无标题",
    openedTitle: opened?.title,
  };
}

/** User and system CPU time of the process serving `baseDir`, in ms. */
function server_cpu_ms(baseDir) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    let command;
    try {
      command = readFileSync(`/proc/${pid}/cmdline`, "utf8");
    } catch {
      continue;
    }
    if (!command.includes(`--base-dir=${baseDir}\0`)) continue;
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    // utime and stime, fields 14 and 15 of the whole line, in clock ticks of 10 ms.
    return (Number(fields[11]) + Number(fields[12])) * 10;
  }
  throw new Error(`no process serves ${baseDir}`);
}

/** One navigation with an empty cache: the time until painted, long tasks before it, server CPU. */
async function time_paint(app, url, wanted, route) {
  const page = await app.context.newPage();
  page.on("pageerror", (error) => console.error(`[page error] ${error.message}`));
  if (route !== undefined) await page.route(`**${BARE_PATH}*`, route);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Network.clearBrowserCache");
  await page.addInitScript(watch_first_paint, wanted);
  const cpuBefore = server_cpu_ms(app.baseDir);
  await page.goto(url, { waitUntil: "commit" });
  await page.waitForFunction(() => window.__benchShownAt !== null, null, {
    polling: 50,
    timeout: 120_000,
  });
  const serverCpu = server_cpu_ms(app.baseDir) - cpuBefore;
  // A long task is reported once it ends: a frame later every one before the paint is in.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done))));
  const { shown, tasks } = await page.evaluate(() => ({
    shown: window.__benchShownAt,
    tasks: window.__benchTasks.filter((task) => task.start < window.__benchShownAt),
  }));
  // What the page still does after its paint stays out of the next run.
  await wait_until_idle(page, 30_000);
  await cdp.detach();
  await page.close();
  return { shown, tasks: tasks.map((task) => task.duration), serverCpu };
}

async function measure_scale(scale) {
  const app = await start_app_on_copy(start_app, scale.db, "quirlo-paint-bench-");
  try {
    // The first start also runs the launch's held-back work (mirror check, index catch-up).
    const warm = await app.open();
    await wait_until_idle(warm, 60_000);
    const { firstRow, openedTitle } = await expected_first_screen(warm);
    await warm.close();

    const key = new URL(app.url).searchParams.get("key");
    const bareUrl = new URL(BARE_PATH, app.url).href;
    const interfaceShows = [{ selector: ".nb-page-tree .nb-tree-title", text: firstRow }];
    if (openedTitle !== undefined)
      interfaceShows.push({ selector: ".nb-page-title", text: openedTitle, value: true });
    const serveBare = (route) =>
      route.fulfill({ status: 200, contentType: "text/html", body: bare_page_html(key) });

    const interfaceRuns = [];
    const bareRuns = [];
    for (let run = 0; run < RUNS; ++run) {
      interfaceRuns.push(await time_paint(app, app.url, interfaceShows));
      bareRuns.push(
        await time_paint(app, bareUrl, [{ selector: ".bare-row", text: firstRow }], serveBare),
      );
    }
    const shown = interfaceRuns.map((one) => one.shown);
    const bare = bareRuns.map((one) => one.shown);
    const ratio = median(shown) / median(bare);
    const verdict = ratio <= TARGET_RATIO ? "meets" : "misses";
    console.log(`${scale.name}:`);
    console.log(
      `  interface until the tree and the open page are painted ${median(shown).toFixed(0)} ms (${range(shown)}), ` +
        `bare page ${median(bare).toFixed(0)} ms (${range(bare)}): ${ratio.toFixed(2)}× ` +
        `(target within ${TARGET_RATIO}×, ${verdict}); load ${load()}`,
    );
    const longTasks = interfaceRuns.map((one) => one.tasks.filter((ms) => ms > LONG_TASK_MS));
    const longest = interfaceRuns.map((one) => Math.max(0, ...one.tasks));
    const busy = longTasks.map((tasks) => tasks.reduce((sum, ms) => sum + ms, 0));
    console.log(
      `  interface's long tasks until then: ${median(longTasks.map((tasks) => tasks.length))} over ${LONG_TASK_MS} ms, ` +
        `longest ${median(longest).toFixed(0)} ms, together ${median(busy).toFixed(0)} ms (medians)`,
    );
    console.log(
      `  server CPU per load: interface ${median(interfaceRuns.map((one) => one.serverCpu))} ms, ` +
        `bare page ${median(bareRuns.map((one) => one.serverCpu))} ms (medians; 10 ms ticks); load ${load()}`,
    );
  } finally {
    await app.stop();
  }
}

console.log(
  `first paint of the served interface, chromium headless, release build, empty cache; load ${load()}`,
);
for (const scale of SCALE_WORKSPACES) await measure_scale(scale);
