// Browser figures of the interface on copies of the generated 10,000- and 50,000-page workspaces:
// a key in a short page with the sidebar shown beside the same page on a one-page workspace (typed
// in turns with it), the
// main thread's long tasks (over 50 ms) while typing, expanding tree nodes, opening pages from
// the tree, opening the to-do centre and the settings dialog, opening the 1,000-block page
// (until its first block shows, and until it is painted) beside a bare page holding the same
// text, and a new page showing in the tree (beside the back end creating a page, and creating and
// reading it, from the page with nothing rendered). Each run prints the machine's load and the process's
// CPU beside wall times; it never fails on a miss, only when it cannot measure.
import { loadavg } from "node:os";
import {
  median,
  range,
  report,
  shown_after,
  time_key_frames,
  SCALE_WORKSPACES,
  wait_until_idle,
  watch_until_shown,
  start_app_on_copy,
  app_support,
} from "./measure.mjs";

const { start_app, invoke } = await app_support();

const KEYS = 60;
const KEY_ROUNDS = 6;
const FRAME_MS = 1000 / 60;
const NODES = 10;
const OPENED = 10;
const TODO_PAGES = 20;
const TODOS_PER_PAGE = 100;
const NEW_PAGES = 5;
const LONG_TASK_MS = 50;

const load = () => loadavg()[0].toFixed(1);

/** Starts counting long tasks (and the page's script time) from now; `stop` reads them. */
async function watch_tasks(page) {
  await page.evaluate(() => {
    window.__benchTasks = [];
    window.__benchObserver?.disconnect();
    window.__benchObserver = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__benchTasks.push(entry.duration);
    });
    window.__benchObserver.observe({ type: "longtask" });
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const cpu = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    const value = (name) => metrics.find((metric) => metric.name === name)?.value ?? 0;
    return (
      (value("ScriptDuration") + value("LayoutDuration") + value("RecalcStyleDuration")) * 1000
    );
  };
  const before = await cpu();
  return async () => {
    // Tasks are reported once they end: a frame later every one of the action's tasks is in.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done))));
    const tasks = await page.evaluate(() => window.__benchTasks);
    const mainThread = (await cpu()) - before;
    await cdp.detach();
    return { tasks, mainThread };
  };
}

function task_line(what, { tasks, mainThread }, wall) {
  const over = tasks.filter((ms) => ms > LONG_TASK_MS);
  const longest = tasks.length === 0 ? 0 : Math.max(...tasks);
  const verdict = over.length === 0 ? "meets" : "misses";
  console.log(
    `  ${what.padEnd(40)} longest task ${longest.toFixed(0).padStart(4)} ms, ${over.length} over ${LONG_TASK_MS} ms (${verdict}); ` +
      `wall ${wall.toFixed(0)} ms, main thread busy ${mainThread.toFixed(0)} ms; load ${load()}`,
  );
}

/** A new short page, opened, with the caret at the end of its one paragraph. */
async function open_short_page(page, url) {
  const created = await invoke(page, "create_page", { input: { title: "Short page" } });
  await invoke(page, "save_page_blocks", {
    pageId: created.id,
    blocks: [{ id: "", blockType: "paragraph", content: "short", plainText: "short", props: {} }],
  });
  await page.goto(`${url}&page=${created.id}`);
  await page.locator(".nb-main-loading").waitFor({ state: "detached" });
  const block = page.locator(".nb-page-view [contenteditable=true]", { hasText: "short" }).first();
  await block.click();
  await page.keyboard.press("End");
  await wait_until_idle(page, 30_000);
}

/**
 * The key measure of `page` and of the one-page workspace's `reference`, typed in turns (rounds
 * of ten keys, the first page taking turns) so both see the machine as it is at the time. Before
 * each key a fraction of a frame passes, the same fractions on both pages: the driver sends a key
 * a round trip after the last key's frame, which otherwise puts every key of a run at one point
 * of the frame cycle, a point that moves from run to run with the round trip.
 */
async function time_typing(page, reference) {
  // The page's long tasks and busy time are those of its own turns.
  const watched = { tasks: [], mainThread: 0, wall: 0 };
  const times = { page: [], reference: [] };
  const perRound = KEYS / KEY_ROUNDS;
  for (let round = 0; round < KEY_ROUNDS; ++round) {
    const turns = [
      ["page", page],
      ["reference", reference],
    ];
    if (round % 2 === 1) turns.reverse();
    for (const [which, typed] of turns) {
      const started = performance.now();
      const stop = which === "page" ? await watch_tasks(page) : null;
      for (let index = round * perRound; index < (round + 1) * perRound; ++index) {
        await new Promise((done) => setTimeout(done, ((index * 0.618) % 1) * FRAME_MS));
        times[which].push(...(await time_key_frames(typed, 1, () => "abcdefghij"[index % 10])));
      }
      if (stop === null) continue;
      const { tasks, mainThread } = await stop();
      watched.tasks.push(...tasks);
      watched.mainThread += mainThread;
      watched.wall += performance.now() - started;
    }
  }
  return {
    median: median(times.page),
    reference: median(times.reference),
    tasks: { tasks: watched.tasks, mainThread: watched.mainThread },
    wall: watched.wall,
  };
}

async function measure_tree(page) {
  // The tree followed the new page to its end, where no top-level page has children.
  await page.locator(".nb-page-tree").evaluate((tree) => {
    for (let box = tree; box !== null; box = box.parentElement) box.scrollTop = 0;
  });
  await page.locator(".nb-page-tree .nb-tree-toggle").first().waitFor();
  await wait_until_idle(page, 30_000);
  let started = performance.now();
  let stop = await watch_tasks(page);
  for (let index = 0; index < NODES; ++index) {
    const row = page.locator('.nb-page-tree .nb-tree-item[aria-expanded="false"]').nth(index);
    await row.locator(".nb-tree-toggle").first().click();
    await page.locator('.nb-page-tree .nb-tree-item[aria-expanded="true"]').nth(index).waitFor();
  }
  task_line(`expanding ${NODES} tree nodes`, await stop(), performance.now() - started);

  await wait_until_idle(page, 30_000);
  started = performance.now();
  stop = await watch_tasks(page);
  for (let index = 0; index < OPENED; ++index) {
    const row = page.locator(".nb-page-tree .nb-tree-row").nth(index * 2 + 1);
    const title = (await row.locator(".nb-tree-title").textContent()) ?? "";
    await row.click();
    await page.waitForFunction(
      (wanted) => document.querySelector(".nb-page-title")?.value === wanted,
      title,
      { polling: "raf" },
    );
  }
  task_line(`opening ${OPENED} pages from the tree`, await stop(), performance.now() - started);
}

// From the key until the frame after one `shown` element shows has been painted; its long tasks.
// With `last`, from the keydown of that key of the chord instead of its first.
async function time_from_key(page, key, shown, last = null) {
  await wait_until_idle(page, 30_000);
  const stop = await watch_tasks(page);
  await page.evaluate(watch_until_shown, {
    selector: shown,
    text: "",
    event: "keydown",
    key: last,
  });
  await page.keyboard.press(key);
  const elapsed = await shown_after(page);
  // Reads answer after the first paint; their work counts too.
  await wait_until_idle(page, 30_000);
  return { elapsed, tasks: await stop() };
}

async function time_panel(page, key, shown, closed) {
  const opened = await time_from_key(page, key, shown);
  await page.keyboard.press("Escape");
  await page.locator(closed).waitFor({ state: "detached" });
  return opened;
}

// From the N of Ctrl+N (the driver sends Control first, a round trip earlier) until the tree
// shows the new page as the current one.
async function time_new_page(page) {
  const current = await page
    .locator(".nb-page-tree .nb-tree-row.is-active")
    .getAttribute("data-page-row-id");
  return time_from_key(
    page,
    "Control+n",
    `.nb-page-tree .nb-tree-row.is-active:not([data-page-row-id="${current}"])`,
    "n",
  );
}

// The back end's share of a new page, sent from the page with nothing rendered: creating it (what
// the tree waits on before it shows the page), then reading it (what the page's view waits on).
function time_new_page_commands(page) {
  return page.evaluate(async () => {
    const shell = window.__QUIRLO_SHELL__;
    const started = performance.now();
    const created = await shell.invoke("create_page", { input: { title: "无标题" } });
    const create = performance.now() - started;
    await shell.invoke("get_page_detail", { id: created.id });
    return { create, both: performance.now() - started };
  });
}

function todo_blocks(page) {
  return Array.from({ length: TODOS_PER_PAGE }, (_, position) => {
    const text = `to-do ${page * TODOS_PER_PAGE + position}`;
    return {
      id: "",
      blockType: "todo",
      content: text,
      plainText: text,
      props: {},
      sortOrder: position,
    };
  });
}

// The 1,000-block page from its tree row until its first block shows (the editor keeps only the
// blocks near the view in the document), and until that block is painted, beside a bare page
// given all its text as paragraphs: loaded, and from inserting them until they are painted.
async function time_big_page(app, page) {
  const detail = await invoke(page, "get_page_detail", { id: "bench-big-page" });
  const first = detail.blocks[0].plainText.slice(0, 20);
  await page
    .locator('.nb-page-tree .nb-tree-row:not([data-page-row-id="bench-big-page"])')
    .first()
    .click();
  await wait_until_idle(page, 30_000);
  const started = performance.now();
  const stop = await watch_tasks(page);
  await page.evaluate(watch_until_shown, {
    selector: ".nb-page-view [contenteditable=true]",
    text: first,
    event: "click",
  });
  await page.locator('.nb-page-tree [data-page-row-id="bench-big-page"]').click();
  await page.locator(".nb-page-view [contenteditable=true]", { hasText: first }).first().waitFor();
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done))));
  const opened = performance.now() - started;
  const firstPaint = await shown_after(page);
  const tasks = await stop();

  const bare = await app.context.newPage();
  const html = detail.blocks
    .map((block) => `<p contenteditable="true">${block.content}</p>`)
    .join("");
  const bareStarted = performance.now();
  await bare.setContent(`<!doctype html><meta charset="utf-8"><body>${html}</body>`);
  await bare.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done))));
  const bareTime = performance.now() - bareStarted;
  const barePaint = await bare.evaluate(
    (html) =>
      new Promise((done) => {
        const channel = new MessageChannel();
        const started = performance.now();
        channel.port1.onmessage = () => done(performance.now() - started);
        document.body.innerHTML = html;
        requestAnimationFrame(() => channel.port2.postMessage(null));
      }),
    html,
  );
  await bare.close();
  return { opened, bare: bareTime, firstPaint, barePaint, tasks };
}

console.log(`interface at scale, chromium headless, release build; load ${load()}`);
// The one-page workspace's short page, typed into beside each large workspace's.
const referenceApp = await start_app();
const referencePage = await referenceApp.open();
await open_short_page(referencePage, referenceApp.url);

try {
  for (const scale of SCALE_WORKSPACES) {
    const app = await start_app_on_copy(start_app, scale.db, "quirlo-scale-bench-");
    try {
      const page = await app.open();
      page.setDefaultTimeout(120_000);
      console.log(`${scale.name}:`);
      for (let index = 0; index < TODO_PAGES; ++index) {
        const created = await invoke(page, "create_page", { input: { title: `Tasks ${index}` } });
        await invoke(page, "save_page_blocks", { pageId: created.id, blocks: todo_blocks(index) });
      }
      await open_short_page(page, app.url);
      const typing = await time_typing(page, referencePage);
      console.log(
        `  a key in a short page on a one-page workspace, typed in turns with it: ${typing.reference.toFixed(1)} ms (median of ${KEYS})`,
      );
      report(
        `key to next frame, sidebar shown (median of ${KEYS})`,
        Number((typing.reference * 1.5).toFixed(1)),
        typing.median,
      );
      console.log(
        `    ${(typing.median / typing.reference).toFixed(2)}× the one-page workspace (target within 1.5×)`,
      );
      task_line(`typing ${KEYS} keys`, typing.tasks, typing.wall);

      await measure_tree(page);

      const todos = await time_panel(page, "Control+Shift+T", ".nb-todo-item", ".nb-todo-center");
      task_line("opening the to-do centre", todos.tasks, todos.elapsed);
      const settings = await time_panel(
        page,
        "Control+,",
        ".nb-settings .nb-storage-note",
        ".nb-settings",
      );
      task_line("opening the settings dialog", settings.tasks, settings.elapsed);

      const big = await time_big_page(app, page);
      console.log(
        `  opening the 1,000-block page ${big.opened.toFixed(0)} ms, a bare page of the same text ${big.bare.toFixed(0)} ms: ` +
          `${(big.opened / big.bare).toFixed(2)}× (target within 2×); load ${load()}`,
      );
      console.log(
        `  its first paint ${big.firstPaint.toFixed(0)} ms from the click, the bare page's ${big.barePaint.toFixed(0)} ms from inserting its text: ` +
          `${(big.firstPaint / big.barePaint).toFixed(2)}×; load ${load()}`,
      );
      task_line("opening the 1,000-block page", big.tasks, big.opened);

      // Last: the tree follows the new page away from the rows the steps above click.
      const created = [];
      const commands = [];
      for (let index = 0; index < NEW_PAGES; ++index) {
        created.push(await time_new_page(page));
        commands.push(await time_new_page_commands(page));
      }
      const elapsed = created.map((one) => one.elapsed);
      report(`a new page in the tree after Ctrl+N (median of ${NEW_PAGES})`, 50, median(elapsed));
      const creates = commands.map((one) => one.create);
      const both = commands.map((one) => one.both);
      console.log(
        `    each ${range(elapsed)} ms; the back end alone from the page: creating a page ${range(creates)} ms (median ${median(creates).toFixed(0)} ms), creating and reading it ${range(both)} ms (median ${median(both).toFixed(0)} ms); load ${load()}`,
      );
      task_line(
        `creating ${NEW_PAGES} pages`,
        {
          tasks: created.flatMap((one) => one.tasks.tasks),
          mainThread: created.reduce((sum, one) => sum + one.tasks.mainThread, 0),
        },
        elapsed.reduce((sum, one) => sum + one, 0),
      );
    } finally {
      await app.stop();
    }
  }
} finally {
  await referenceApp.stop();
}
