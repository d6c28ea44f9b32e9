// Memory of `quirlo --serve` on a copy of the generated 10,000-page workspace (resident set,
// VmRSS): idle once start-up work has settled, after 2,000 mixed commands, and after one large
// exchange (a 10,000-block page saved and read back); beside it a bare sqlite3 shell holding the
// same file open after the same first SELECT. Also how many shared objects the server maps.
// Prints figures; never fails on a miss.
import { spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const BIN = process.env.QUIRLO_BIN ?? resolve(UI_DIR, "../build-bench/quirlo");
const DB_FILE = join(dirname(BIN), "bench-cache", "large-10k", "quirlo.db");
const RUNS = Number(process.env.RUNS ?? 3);
const COMMANDS = 2000;
const SETTLE_MS = 15_000;
const LIST_PAGES_SQL =
  "SELECT id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, sort_order, " +
  "created_at, updated_at FROM pages WHERE is_trashed = 0 ORDER BY sort_order ASC, created_at ASC;";

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function rss_mb(pid) {
  const kb = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1];
  return Number(kb) / 1024;
}

function shared_objects(pid) {
  const files = readFileSync(`/proc/${pid}/maps`, "utf8")
    .split("\n")
    .filter((line) => line.includes(".so"))
    .map((line) => line.split(/\s+/).pop());
  return new Set(files).size;
}

async function start_server(base) {
  const child = spawn(BIN, ["--serve=0", `--base-dir=${base}`], {
    stdio: ["ignore", "pipe", "ignore"],
    env: { ...process.env, DISPLAY: "", WAYLAND_DISPLAY: "", XDG_RUNTIME_DIR: base },
  });
  const first = await new Promise((done) => {
    createInterface({ input: child.stdout }).once("line", done);
  });
  const [, port, key] = first.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?key=([0-9a-f]+)/);
  const call = async (name, args = {}) => {
    const response = await fetch(`http://127.0.0.1:${port}/ipc/${name}`, {
      method: "POST",
      headers: { "X-Quirlo-Key": key, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    const text = await response.text();
    if (response.status !== 200) throw new Error(`${name}: ${response.status} ${text}`);
    return JSON.parse(text);
  };
  return { child, call };
}

// The bare engine: the sqlite3 shell with the file open, after the same SELECT as list_pages.
async function bare_sqlite_rss() {
  const shell = spawn("sqlite3", ["-readonly", DB_FILE], { stdio: ["pipe", "pipe", "ignore"] });
  const lines = createInterface({ input: shell.stdout });
  const done = new Promise((resolveDone) => {
    lines.on("line", (line) => line === "DONE" && resolveDone());
  });
  shell.stdin.write(`${LIST_PAGES_SQL}\n.print DONE\n`);
  await done;
  await sleep(500);
  const rss = rss_mb(shell.pid);
  shell.kill("SIGTERM");
  return rss;
}

const as_saved = (block, text) => ({
  id: block.id,
  blockType: block.blockType,
  content: text ?? block.content,
  plainText: text ?? block.plainText,
  props: block.props,
  sortOrder: block.sortOrder,
});

// A day's use: reading, searching, typing into pages, adding and renaming pages.
async function mixed_commands(call, pages) {
  const ids = pages.map((page) => page.id);
  const pick = (i) => ids[(i * 7919) % ids.length];
  const words = ["zzqqxx"];
  const created = [];
  for (let i = 0; i < COMMANDS; ++i) {
    switch (i % 8) {
      case 0:
        await call("list_pages");
        break;
      case 1:
      case 6: {
        const detail = await call("get_page_detail", { id: pick(i) });
        const text = detail.blocks.find((block) => block.plainText)?.plainText ?? "";
        words.push(...text.split(/\s+/).slice(0, 2), text.slice(0, 2));
        break;
      }
      case 2:
        await call("search_workspace", { query: words[i % words.length] });
        break;
      case 3: {
        const detail = await call("get_page_detail", { id: pick(i) });
        const blocks = detail.blocks.map((block, index) =>
          as_saved(block, index === 0 ? `${block.plainText} ${i}` : undefined),
        );
        await call("save_page_blocks", { pageId: detail.page.id, blocks });
        break;
      }
      case 4:
        created.push(await call("create_page", { input: { parentId: pick(i), title: `页 ${i}` } }));
        break;
      case 5:
        await call("update_page", { id: created.at(-1).id, patch: { title: `renamed ${i}` } });
        break;
      default:
        await call("list_open_todos");
    }
  }
}

// One large exchange: a 10,000-block page (about 1 MB) saved and read back.
async function large_exchange(call) {
  const page = await call("create_page", { input: { title: "large" } });
  const blocks = Array.from({ length: 10_000 }, (_, index) => ({
    id: `large-${index}`,
    blockType: "paragraph",
    content: `Paragraph ${index} 段落 ${"lorem ipsum dolor ".repeat(5)}`,
    plainText: `Paragraph ${index} 段落 ${"lorem ipsum dolor ".repeat(5)}`,
    props: {},
    sortOrder: index,
  }));
  await call("save_page_blocks", { pageId: page.id, blocks });
  await call("get_page_detail", { id: page.id });
}

async function run() {
  const base = mkdtempSync(join(tmpdir(), "quirlo-memory-"));
  mkdirSync(join(base, "Quirlo-data"));
  copyFileSync(DB_FILE, join(base, "Quirlo-data", "quirlo.db"));
  const { child, call } = await start_server(base);
  try {
    const pages = await call("list_pages");
    await sleep(3000);
    const early = rss_mb(child.pid);
    await sleep(SETTLE_MS - 3000);
    const idle = rss_mb(child.pid);
    const objects = shared_objects(child.pid);
    await mixed_commands(call, pages);
    const busy = rss_mb(child.pid);
    await sleep(SETTLE_MS);
    const after = rss_mb(child.pid);
    await large_exchange(call);
    const large = rss_mb(child.pid);
    await sleep(SETTLE_MS);
    const large_after = rss_mb(child.pid);
    return { early, idle, objects, busy, after, large, large_after };
  } finally {
    child.kill("SIGTERM");
    await new Promise((done) => child.once("exit", done));
    rmSync(base, { recursive: true, force: true });
  }
}

if (!existsSync(DB_FILE)) {
  console.log("serve memory: no generated 10,000-page workspace (run quirlo_bench first)");
} else {
  const runs = [];
  for (let i = 0; i < RUNS; ++i) runs.push(await run());
  const bare = [await bare_sqlite_rss(), await bare_sqlite_rss()];
  const range = (key) => {
    const values = runs.map((r) => r[key]);
    return `${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)} MB`;
  };
  console.log(
    `serve memory, 10,000 pages (${RUNS} runs): idle RSS ${range("idle")} (target under 40 MB; ` +
      `3 s after the first answer ${range("early")}; ${runs[0].objects} shared objects mapped); ` +
      `bare sqlite3 holding the file after the same SELECT ${Math.min(...bare).toFixed(1)}–` +
      `${Math.max(...bare).toFixed(1)} MB`,
  );
  console.log(
    `  after ${COMMANDS} mixed commands ${range("busy")}, settled ${range("after")} ` +
      `(target under 60 MB); a 10,000-block page saved and read back ${range("large")}, ` +
      `settled ${range("large_after")}`,
  );
}
