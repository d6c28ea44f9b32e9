// Browser figures of the link graph and the mind map on the release build: the graph of the
// benchmark workspace (10,000 pages, about 20,000 links) and the map of a 2,000-heading page. It
// prints the figures against their targets and never fails on a miss; it fails only when it
// cannot measure.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { report, wait_until_idle } from "./measure.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
process.env.QUIRLO_BIN ??= resolve(UI_DIR, "../build-bench/quirlo");
const WORKSPACE_DB =
  process.env.QUIRLO_BENCH_DB ?? resolve(UI_DIR, "../build-bench/bench-cache/large-10k/quirlo.db");
const { module: app_support } = await runnerImport(resolve(UI_DIR, "e2e/support/app.ts"));
const { start_app, invoke } = app_support;

const HEADINGS = 2000;

/** A data folder holding a copy of the generated workspace, so the cache stays as it was. */
function workspace_base() {
  if (!existsSync(WORKSPACE_DB)) {
    throw new Error(`${WORKSPACE_DB} is missing: run the C++ benchmarks first (make bench)`);
  }
  const base = mkdtempSync(join(tmpdir(), "quirlo-graph-bench-"));
  mkdirSync(join(base, "Quirlo-data"));
  copyFileSync(WORKSPACE_DB, join(base, "Quirlo-data", "quirlo.db"));
  return base;
}

/** Resolves once `selector` matches; watches mutations instead of polling, so waiting costs the
 * page nothing while it lays out. */
function wait_for(page, selector, timeout) {
  const found = page.evaluate(
    (selector) =>
      new Promise((done) => {
        if (document.querySelector(selector) !== null) return done(null);
        const watcher = new MutationObserver(() => {
          if (document.querySelector(selector) === null) return;
          watcher.disconnect();
          done(null);
        });
        watcher.observe(document.body, { attributes: true, childList: true, subtree: true });
      }),
    selector,
  );
  let timer;
  const late = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`${selector} did not show in ${timeout} ms`)), timeout);
  });
  return Promise.race([found, late]).finally(() => clearTimeout(timer));
}

async function measure_graph(page) {
  // The ids the hovers point at, read before the measure starts: reading 10,000 pages is the
  // benchmark's own work, not the graph's.
  const ids = (await invoke(page, "list_pages")).map((one) => one.id);
  await wait_until_idle(page, 20_000);
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        window.__longTasks.push([entry.startTime - window.__opened, entry.duration]);
      }
    }).observe({ type: "longtask" });
    // The layout is on show from the first picture on: what runs before is the opening.
    const drawn = new MutationObserver(() => {
      if (document.querySelector(".nb-graph-canvas[data-drawn]") === null) return;
      drawn.disconnect();
      window.__drawnAt = performance.now() - window.__opened;
    });
    drawn.observe(document.body, { attributes: true, childList: true, subtree: true });
  });
  const started = Date.now();
  await page.evaluate(() => (window.__opened = performance.now()));
  await page.locator(".nb-sidebar-quick-btn", { hasText: "关系图谱" }).click();
  // The first frame is the first whole picture of the graph on the canvas.
  await wait_for(page, ".nb-graph-canvas[data-drawn]", 60_000);
  const firstFrame = Date.now() - started;

  // Hover feedback while the layout still runs: from the pointer event to the painted frame.
  const hovers = [];
  for (let round = 0; round < 5; round += 1) {
    const ms = await page.evaluate(
      ({ ids, round }) =>
        new Promise((done, fail) => {
          const canvas = document.querySelector(".nb-graph-canvas");
          canvas.dispatchEvent(new PointerEvent("pointerout", { bubbles: true }));
          let at = round * 997;
          const next_point = () => {
            let found = null;
            for (; found === null && at < round * 997 + ids.length; at += 1) {
              found = canvas.graphNode(ids[at % ids.length]);
            }
            return found;
          };
          let point = next_point();
          if (point === null) fail(new Error("no node is drawn"));
          const hover = () => {
            if (canvas.hasAttribute("data-hovered")) {
              requestAnimationFrame(hover);
              return;
            }
            const start = performance.now();
            canvas.dispatchEvent(
              new PointerEvent("pointermove", {
                bubbles: true,
                clientX: point.clientX,
                clientY: point.clientY,
              }),
            );
            const check = () => {
              if (canvas.hasAttribute("data-hovered")) done(performance.now() - start);
              // A node under a region label never hovers: the next drawn one is tried.
              else if (performance.now() - start > 1000 && (point = next_point()) !== null) hover();
              else requestAnimationFrame(check);
            };
            check();
          };
          hover();
        }),
      { ids, round },
    );
    hovers.push(ms);
  }
  await wait_for(page, ".nb-graph-canvas[data-settled]", 120_000);
  const settled = Date.now() - started;
  const longTasks = await page.evaluate(() => window.__longTasks);
  const drawnAt = await page.evaluate(() => window.__drawnAt);
  const count = await page.locator(".nb-graph-count").textContent();
  await page.keyboard.press("Escape");
  return { firstFrame, settled, hovers, longTasks, drawnAt, count };
}

/**
 * The browser's own share of a click on this document: the longest task of the same click on a
 * button that does nothing (the hit tests over the sidebar's tens of thousands of layout
 * objects, and the driver's checks), worst of 3.
 */
async function measure_bare_click(page) {
  await page.evaluate(() => {
    const button = document.createElement("button");
    button.id = "bench-bare-button";
    button.textContent = "bare";
    button.style.cssText = "position:fixed;left:8px;bottom:8px;z-index:5000";
    document.body.append(button);
  });
  let longest = 0;
  for (let round = 0; round < 3; round += 1) {
    await wait_until_idle(page, 20_000);
    await page.evaluate(() => {
      window.__bareTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__bareTasks.push(entry.duration);
      }).observe({ type: "longtask" });
    });
    await page.locator("#bench-bare-button").click();
    await page.waitForTimeout(300);
    longest = Math.max(longest, ...(await page.evaluate(() => window.__bareTasks)));
  }
  await page.evaluate(() => document.getElementById("bench-bare-button")?.remove());
  return longest;
}

async function measure_mindmap(page) {
  const blocks = Array.from({ length: HEADINGS }, (_, index) => {
    const text = `Heading ${index}`;
    return {
      id: `map-${index}`,
      blockType: `heading${(index % 3) + 1}`,
      content: text,
      plainText: text,
      props: {},
      sortOrder: index,
    };
  });
  const created = await invoke(page, "create_page", { input: { title: "Outline" } });
  await invoke(page, "save_page_blocks", { pageId: created.id, blocks });
  const times = [];
  for (let round = 0; round < 3; round += 1) {
    await page.evaluate((id) => {
      window.history.replaceState(null, "", `?page=${id}&${location.search.slice(1)}`);
    }, created.id);
    await page.reload();
    await page.locator(".nb-page-view").waitFor({ timeout: 60_000 });
    await page.locator(".nb-page-title").click();
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    const started = Date.now();
    await page.keyboard.press("Control+Shift+E");
    // The nodes in view are drawn; the rest of the outline is drawn as it comes into view.
    await page.locator('.nb-mind-node[data-map-id="root"]').waitFor();
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done(null))));
    times.push(Date.now() - started);
    await page.keyboard.press("Escape");
  }
  return times.sort((a, b) => a - b)[1];
}

const base = workspace_base();
const app = await start_app(base);
try {
  const page = await app.open();
  page.setDefaultTimeout(60_000);
  page.on("crash", () => console.error("the page crashed"));
  page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
  const graph = await measure_graph(page);
  console.log(`link graph, ${graph.count}, chromium headless:`);
  report("first frame", 1500, graph.firstFrame);
  const longest = (tasks) => Math.max(0, ...tasks.map(([, duration]) => duration));
  const opening = graph.longTasks.filter(([at]) => at < graph.drawnAt);
  report(
    "longest main-thread task while laying out (first picture to settled)",
    50,
    longest(graph.longTasks.filter(([at]) => at >= graph.drawnAt)),
  );
  report("settled", 15_000, graph.settled);
  report("hover feedback while laying out (slowest of 5)", 50, Math.max(...graph.hovers));
  const when = graph.longTasks.map(([at, duration]) => `${duration} ms at ${Math.round(at)} ms`);
  console.log(`  ${graph.longTasks.length} tasks over 50 ms${when.length > 0 ? ":" : ""}`, ...when);
  const bare = await measure_bare_click(page);
  console.log(
    `  while opening (the click to the first picture): longest task ${longest(opening)} ms;`,
    `the same click on a button that does nothing: longest task ${bare} ms (worst of 3)`,
  );
  const map = await measure_mindmap(page);
  report(`mind map of ${HEADINGS} headings opens (median of 3)`, 500, map);
} finally {
  await app.stop();
  rmSync(base, { recursive: true, force: true });
}
