// Browser figures of a database page of 10,000 records (one column of each type) on the release
// build: opening the table, scrolling it, typing in a title cell, searching and switching views,
// and the row save over loopback with the Markdown mirror off and on. The database is seeded
// once into build-bench/bench-cache/. It prints the figures against their targets and never fails
// on a miss; it fails only when it cannot measure.
import { execFileSync } from "node:child_process";
import { cp, mkdir, rm, stat } from "node:fs/promises";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { median, report, time_key_frames } from "./measure.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
process.env.QUIRLO_BIN ??= resolve(UI_DIR, "../build-bench/quirlo");
const CACHE = resolve(UI_DIR, "../build-bench/bench-cache/database-10k");
const { module: app_support } = await runnerImport(resolve(UI_DIR, "e2e/support/app.ts"));
const { module: ui_support } = await runnerImport(resolve(UI_DIR, "e2e/support/ui.ts"));
const { start_app, invoke } = app_support;
const { tree_row } = ui_support;

const RECORDS = 10_000;
const KEYSTROKES = 50;
const OPENINGS = 3;
const TITLE = "Records";
const SCROLL_STEP_PX = 360;
const COLUMNS = [
  ["checkbox", "完成"],
  ["number", "数值"],
  ["url", "链接"],
  ["text", "备注"],
  ["select", "分类"],
];

function cells_of(db, position) {
  const id = (type) => db.columns.find((column) => column.colType === type).id;
  const status = db.columns.find((column) => column.colType === "status");
  const tags = db.columns.find((column) => column.colType === "multi_select");
  const day = String((position % 28) + 1).padStart(2, "0");
  return {
    [id("title")]: `Record ${position} garden river stone`,
    [status.id]: status.options[position % 3].id,
    [tags.id]: [tags.options[position % 3].id],
    [id("date")]: `2026-0${(position % 9) + 1}-${day}`,
    [id("checkbox")]: position % 4 === 0,
    [id("number")]: position * 1.5,
    [id("url")]: `example.com/${position}`,
    [id("text")]: `note ${position % 97}`,
    [id("select")]: "opt_p1",
  };
}

async function seed() {
  const app = await start_app();
  try {
    const page = await app.open();
    const created = await invoke(page, "create_page", {
      input: { title: TITLE, pageType: "database", icon: "🗃️" },
    });
    let db = await invoke(page, "get_database", { pageId: created.id });
    for (const row of db.rows) await invoke(page, "delete_db_row", { id: row.id });
    for (const [colType, name] of COLUMNS) {
      await invoke(page, "upsert_db_column", {
        column: { pageId: created.id, name, colType, options: [], width: 160 },
      });
    }
    db = await invoke(page, "get_database", { pageId: created.id });
    const rows = Array.from({ length: RECORDS }, (_, position) => ({
      pageId: created.id,
      cells: cells_of(db, position),
      linkedPageId: null,
      sortOrder: position,
    }));
    // Eight saves in flight at a time.
    await page.evaluate(async (all) => {
      const shell = window.__QUIRLO_SHELL__;
      let next = 0;
      const worker = async () => {
        while (next < all.length) await shell.invoke("upsert_db_row", { row: all[next++] });
      };
      await Promise.all(Array.from({ length: 8 }, worker));
    }, rows);
    await new Promise((done) => setTimeout(done, 1000));
    await rm(CACHE, { recursive: true, force: true });
    await mkdir(dirname(CACHE), { recursive: true });
    // The settings file names the folders it was made in: a fresh start finds the workspace in
    // its own base folder instead.
    await cp(app.baseDir, CACHE, {
      recursive: true,
      filter: (path) => !path.endsWith("quirlo-config.json"),
    });
  } finally {
    await app.stop();
  }
}

// From the click on the page in the sidebar until a key typed in the first title cell shows.
async function time_opening(page) {
  await page.locator(".nb-sidebar-quick-btn", { hasText: "新建页面" }).click();
  // The new page is shown before the clock starts, so it cannot replace the database later.
  await page.locator(".nb-db-panel").waitFor({ state: "detached" });
  await page.waitForFunction(() => document.querySelector(".nb-page-title")?.value === "无标题");
  const started = performance.now();
  await tree_row(page, TITLE).click();
  const field = page.locator(".nb-db-row .nb-db-title-field").first();
  await field.click();
  await page.keyboard.press("End");
  await page.keyboard.type("!");
  await page.waitForFunction(
    () => document.querySelector(".nb-db-row .nb-db-title-field").value.endsWith("!"),
    null,
    { polling: "raf" },
  );
  const elapsed = performance.now() - started;
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Tab");
  return elapsed;
}

async function time_keys(page, field, count, key_of) {
  await field.click();
  await page.keyboard.press("End");
  return time_key_frames(page, count, key_of);
}

// Scrolls the table from top to bottom, ten rows (a fast turn of the wheel) per frame.
function time_scroll(page, selector = ".nb-db-table-box") {
  return page.evaluate(
    async ([step, boxSelector]) => {
      const box = document.querySelector(boxSelector);
      box.scrollTop = 0;
      const frames = [];
      let last = await new Promise((done) => requestAnimationFrame(done));
      let rowsSeen = 0;
      while (box.scrollTop + box.clientHeight < box.scrollHeight - 2) {
        box.scrollTop += step;
        const now = await new Promise((done) => requestAnimationFrame(done));
        frames.push(now - last);
        last = now;
        rowsSeen = Math.max(rowsSeen, document.querySelectorAll(".nb-db-row").length);
      }
      return { frames, rowsSeen };
    },
    [SCROLL_STEP_PX, selector],
  );
}

// The same scroll over a bare box already holding every record's cells as plain text: the
// browser's own floor for the frame on this machine at this moment.
async function time_bare_scroll(context) {
  const bare = await context.newPage();
  try {
    await bare.setViewportSize({ width: 1280, height: 800 });
    await bare.setContent("<div id='box' style='height:640px;overflow:auto'></div>");
    await bare.evaluate((count) => {
      const box = document.getElementById("box");
      const fragment = document.createDocumentFragment();
      for (let i = 0; i < count; ++i) {
        const row = document.createElement("div");
        row.className = "nb-db-row";
        row.style.cssText = "height:36px;display:flex;white-space:pre";
        row.textContent = `Record ${i} garden river stone\t进行中\t重要\t2026/01/01\t${i * 1.5}`;
        fragment.append(row);
      }
      box.append(fragment);
    }, RECORDS);
    return await time_scroll(bare, "#box");
  } finally {
    await bare.close();
  }
}

async function time_view(page, tab, selector) {
  const started = performance.now();
  await page.getByRole("tab", { name: tab }).click();
  await page.locator(selector).first().waitFor();
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
  return performance.now() - started;
}

// The command alone, without the panel.
async function time_loads(page, pageId) {
  const times = [];
  for (let round = 0; round < 5; ++round) {
    times.push(
      await page.evaluate(async (id) => {
        const started = performance.now();
        await window.__QUIRLO_SHELL__.invoke("get_database", { pageId: id });
        return performance.now() - started;
      }, pageId),
    );
  }
  return times;
}

// The sqlite3 shell's own timer over statements on the workspace file, in milliseconds.
function sqlite_times(file, statements) {
  const script = `.timer on\n${statements.join("\n")}\n`;
  const output = execFileSync("sqlite3", [file], { input: script, maxBuffer: 1 << 28 }).toString();
  return [...output.matchAll(/Run Time: real ([0-9.]+)/g)].map((match) => Number(match[1]) * 1000);
}

// Milliseconds a sqlite3 shell takes for the statements beyond starting and opening the file.
function sqlite_run(file, statements) {
  const run = (script) => {
    const started = performance.now();
    execFileSync("sqlite3", [file], { input: script });
    return performance.now() - started;
  };
  const opening = Math.min(
    run("PRAGMA synchronous = NORMAL;\n"),
    run("PRAGMA synchronous = NORMAL;\n"),
  );
  return run(`PRAGMA synchronous = NORMAL;\n${statements.join("\n")}\n`) - opening;
}

// The same records as JSON from SQLite alone, and the same record rewrite as a bare UPDATE
// (each in its own transaction, as a save is).
function bare_sql(file, pageId, row) {
  const quoted = (text) => `'${text.replaceAll("'", "''")}'`;
  const read =
    `SELECT length(json_group_array(json_object('id', id, 'pageId', page_id, 'cells', ` +
    `json(cells_json), 'linkedPageId', linked_page_id, 'sortOrder', sort_order, 'createdAt', ` +
    `created_at, 'updatedAt', updated_at))) FROM (SELECT * FROM db_rows WHERE page_id = ` +
    `${quoted(pageId)} ORDER BY sort_order, created_at, rowid);`;
  const writes = Array.from(
    { length: 200 },
    (_, round) =>
      `UPDATE db_rows SET cells_json = ${quoted(JSON.stringify({ ...row.cells, extra: round }))}, ` +
      `updated_at = ${quoted(new Date().toISOString())} WHERE id = ${quoted(row.id)};`,
  );
  return {
    reads: sqlite_times(file, Array(5).fill(read)),
    write: sqlite_run(file, writes) / writes.length,
  };
}

// Twenty saves of one record, over loopback.
async function time_saves(page, pageId) {
  const db = await invoke(page, "get_database", { pageId });
  const row = db.rows[RECORDS / 2];
  const times = [];
  for (let round = 0; round < 20; ++round) {
    const started = performance.now();
    await invoke(page, "upsert_db_row", {
      row: { ...row, cells: { ...row.cells, extra: round } },
    });
    times.push(performance.now() - started);
  }
  return times;
}

const cached = await stat(CACHE).then(
  () => true,
  () => false,
);
if (!cached) await seed();

const app = await start_app(CACHE);
try {
  const page = await app.open();
  page.setDefaultTimeout(60_000);
  await tree_row(page, TITLE).waitFor();
  const pageId = await tree_row(page, TITLE).getAttribute("data-page-row-id");

  const openings = [];
  for (let round = 0; round < OPENINGS; ++round) openings.push(await time_opening(page));
  const scroll = await time_scroll(page);
  const bareScroll = await time_bare_scroll(page.context());
  await page.evaluate(() => (document.querySelector(".nb-db-table-box").scrollTop = 0));
  const keys = await time_keys(
    page,
    page.locator(".nb-db-row .nb-db-title-field").nth(3),
    KEYSTROKES,
    (index) => String.fromCharCode(97 + (index % 26)),
  );
  await page.evaluate(() => {
    const input = document.createElement("input");
    input.id = "bench-bare-input";
    document.body.prepend(input);
  });
  const bare = await time_keys(page, page.locator("#bench-bare-input"), KEYSTROKES, (index) =>
    String.fromCharCode(97 + (index % 26)),
  );
  await page.evaluate(() => document.querySelector("#bench-bare-input").remove());
  const search = await time_keys(page, page.getByLabel("搜索记录..."), 6, (index) =>
    index % 2 === 0 ? "9" : "Backspace",
  );
  await page.getByLabel("搜索记录...").fill("");
  const views = [
    ["看板视图", ".nb-db-card"],
    ["画廊视图", ".nb-db-gallery-card"],
    ["日历视图", ".nb-db-day"],
    ["时间线", ".nb-db-timeline-head"],
  ];
  const switches = [];
  for (const [tab, selector] of views) switches.push([tab, await time_view(page, tab, selector)]);
  await page.getByRole("tab", { name: "表格视图" }).click();
  await invoke(page, "update_storage_config", { input: { autoSyncMarkdown: false } });
  const loads = await time_loads(page, pageId);
  const plain = await time_saves(page, pageId);
  await invoke(page, "update_storage_config", { input: { autoSyncMarkdown: true } });
  await invoke(page, "sync_all_pages_to_markdown");
  const mirrored = await time_saves(page, pageId);
  const some_row = (await invoke(page, "get_database", { pageId })).rows[RECORDS / 2];
  const raw = bare_sql(`${app.baseDir}/Quirlo-data/quirlo.db`, pageId, some_row);

  console.log(`database page of ${RECORDS} records, one column of each type, chromium headless:`);
  report(`open the table until a title cell takes a key`, 1000, median(openings));
  report(`scroll top to bottom, median frame`, 16, median(scroll.frames));
  report(`scroll top to bottom, worst frame`, 50, Math.max(...scroll.frames));
  console.log(`  row elements in the document while scrolling: at most ${scroll.rowsSeen}`);
  console.log(
    `  the same scroll over a bare box holding all ${RECORDS} rows as text: median ` +
      `${median(bareScroll.frames).toFixed(1)} ms, worst ${Math.max(...bareScroll.frames).toFixed(1)} ms`,
  );
  report(`key press in a title cell to next frame (median)`, 16, median(keys));
  console.log(`  the same key press in a bare <input>: ${median(bare).toFixed(1)} ms`);
  report(`key in the search field to next frame (median)`, 50, median(search));
  for (const [tab, ms] of switches) report(`switch to ${tab}`, 500, ms);
  console.log(
    `  get_database alone over loopback ${median(loads).toFixed(1)} ms; the same rows as JSON ` +
      `from SQLite alone ${median(raw.reads).toFixed(1)} ms`,
  );
  report(`upsert_db_row over loopback, mirror off (median)`, 10, median(plain));
  report(`upsert_db_row over loopback, mirror on (median)`, 10, median(mirrored));
  console.log(`  the same rewrite as a bare UPDATE in sqlite3: ${raw.write.toFixed(2)} ms`);
  console.log(
    `  openings ${openings.map((ms) => ms.toFixed(0)).join(", ")} ms; slowest key ${Math.max(...keys).toFixed(1)} ms`,
  );
} finally {
  await app.stop();
}
