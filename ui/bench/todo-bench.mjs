// Browser figures of the to-do centre on the release build: opening it over 2,000 open to-dos
// until its list is painted, and the script of one reminder round over them. It prints the
// figures against their targets and never fails on a miss; it fails only when it cannot measure.
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { median, report } from "./measure.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
process.env.QUIRLO_BIN ??= resolve(UI_DIR, "../build-bench/quirlo");
const { module: app_support } = await runnerImport(resolve(UI_DIR, "e2e/support/app.ts"));
const { module: reminders } = await runnerImport(
  resolve(UI_DIR, "src/app/workspace-lists/reminders.ts"),
);
const { start_app, invoke } = app_support;
const { reminder_round, read_fired, FIRED_LIMIT } = reminders;

const PAGES = 20;
const PER_PAGE = 100;
const OPENINGS = 5;
const ROUNDS = 20;

const two = (value) => String(value).padStart(2, "0");
function due_text(hoursFromNow) {
  const at = new Date(Date.now() + hoursFromNow * 3_600_000);
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}T${two(at.getHours())}:${two(at.getMinutes())}`;
}

function todo_blocks(page) {
  return Array.from({ length: PER_PAGE }, (_, position) => {
    const index = page * PER_PAGE + position;
    const text = `to-do ${index}`;
    // Spread over every group: overdue, today, the week, later, and none.
    const props = index % 5 === 4 ? {} : { dueAt: due_text(((index % 5) - 1) * 30 + (index % 7)) };
    return {
      id: `todo-${index}`,
      blockType: "todo",
      content: text,
      plainText: text,
      props,
      sortOrder: position,
    };
  });
}

// From the shortcut's key event until the frame that shows the list has been painted.
async function time_opening(page, count) {
  await page.evaluate((wanted) => {
    window.__benchOpened = null;
    const channel = new MessageChannel();
    let started = 0;
    channel.port1.onmessage = () => (window.__benchOpened = performance.now() - started);
    document.addEventListener(
      "keydown",
      (event) => {
        started = event.timeStamp;
        const check = () => {
          // The list keeps only the rows near its visible part: painted means the count of
          // every open to-do is shown and the rows fill the visible part.
          const count = document.querySelector(".nb-todo-count")?.textContent ?? "";
          const box = document.querySelector(".nb-todo-groups");
          const rows = document.querySelectorAll(".nb-todo-item").length;
          if (count.startsWith(`${wanted} `) && box !== null && rows * 32 >= box.clientHeight) {
            requestAnimationFrame(() => channel.port2.postMessage(null));
          } else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      },
      { capture: true, once: true },
    );
  }, count);
  await page.keyboard.press("Control+Shift+T");
  await page.waitForFunction(() => window.__benchOpened !== null, null, { polling: "raf" });
  const elapsed = await page.evaluate(() => window.__benchOpened);
  await page.keyboard.press("Escape");
  await page.locator(".nb-todo-center").waitFor({ state: "detached" });
  return elapsed;
}

const app = await start_app();
try {
  const page = await app.open();
  page.setDefaultTimeout(60_000);
  for (let index = 0; index < PAGES; ++index) {
    const created = await invoke(page, "create_page", { input: { title: `Tasks ${index}` } });
    await invoke(page, "save_page_blocks", { pageId: created.id, blocks: todo_blocks(index) });
  }
  const todos = await invoke(page, "list_open_todos");
  await page.reload();
  await page.locator(".nb-main-loading").waitFor({ state: "detached" });
  // Let the start-up reminder round pass before measuring.
  await page.waitForTimeout(2500);

  const openings = [];
  for (let round = 0; round < OPENINGS; ++round)
    openings.push(await time_opening(page, todos.length));

  // The script of one round: reading the fired keys, the round itself and writing them back.
  const fired = JSON.stringify(Array.from({ length: FIRED_LIMIT }, (_, i) => `old-${i}@x`));
  const started = new Date(Date.now() - 3_600_000);
  const rounds = [];
  for (let round = 0; round < ROUNDS; ++round) {
    const begin = performance.now();
    const result = reminder_round(todos, read_fired(fired), new Date(), started);
    if (result.fired !== null) JSON.stringify(result.fired);
    rounds.push(performance.now() - begin);
  }

  console.log(`to-do centre, ${todos.length} open to-dos on ${PAGES} pages, chromium headless:`);
  report(`open until painted (median of ${OPENINGS})`, 300, median(openings));
  report(`one reminder round, script (median of ${ROUNDS})`, 20, median(rounds));
  console.log(`  openings ${openings.map((ms) => ms.toFixed(0)).join(", ")} ms`);
} finally {
  await app.stop();
}
