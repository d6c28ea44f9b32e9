// Start-up on the generated workspaces: `quirlo --serve` on a copy of each, with the launch backup
// and the Markdown mirror on and due, timed until the first `list_pages` answer; beside it the
// sqlite3 shell opening the same file and running the same SELECT. Also the idle memory of the
// serving process. Prints figures; never fails on a miss.
import { spawn, execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const BIN = process.env.QUIRLO_BIN ?? resolve(UI_DIR, "../build-bench/quirlo");
const CACHE = resolve(dirname(BIN), "bench-cache");
const LIST_PAGES_SQL =
  "SELECT id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, sort_order, " +
  "created_at, updated_at FROM pages WHERE is_trashed = 0 ORDER BY sort_order ASC, created_at ASC";

const CLOCK_TICKS = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());

// The process's own CPU time so far (user and system), in ms.
function cpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / CLOCK_TICKS;
}

function freshBase(dbFile) {
  const base = mkdtempSync(join(tmpdir(), "quirlo-start-"));
  mkdirSync(join(base, "Quirlo-data"));
  copyFileSync(dbFile, join(base, "Quirlo-data", "quirlo.db"));
  return base;
}

// One launch on the base folder until the first list_pages answer; `settled` waits before the
// program is stopped (SIGTERM, its usual end).
async function startAndList(base, settled) {
  const started = performance.now();
  const child = spawn(BIN, ["--serve=0", `--base-dir=${base}`], {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, DISPLAY: "", WAYLAND_DISPLAY: "" },
  });
  const first = await new Promise((done) => {
    createInterface({ input: child.stdout }).once("line", done);
  });
  const address = first.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?key=([0-9a-f]+)/);
  const response = await fetch(`http://127.0.0.1:${address[1]}/ipc/list_pages`, {
    method: "POST",
    headers: { "X-Quirlo-Key": address[2], "Content-Type": "application/json" },
    body: "{}",
  });
  // Timed to the answer's last byte, like the shell's figure (its output read to the end); the
  // parse of 15 MB is the client's own cost, given beside it.
  const body = Buffer.from(await response.arrayBuffer());
  const elapsed = performance.now() - started;
  const cpuAtAnswer = cpuMs(child.pid);
  const parsing = performance.now();
  const pages = JSON.parse(body.toString("utf8")).length;
  const parseMs = performance.now() - parsing;
  await settled();
  const cpuSettled = cpuMs(child.pid);
  const rss = readFileSync(`/proc/${child.pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1];
  const libraries = readFileSync(`/proc/${child.pid}/maps`, "utf8")
    .split("\n")
    .filter((line) => line.includes(".so"))
    .map((line) => line.split(/\s+/).pop());
  child.kill("SIGTERM");
  await new Promise((done) => child.once("exit", done));
  return {
    elapsed,
    parseMs,
    pages,
    cpuAtAnswer,
    cpuSettled,
    rssMb: Number(rss) / 1024,
    libraries: new Set(libraries).size,
  };
}

const threeSeconds = () => new Promise((done) => setTimeout(done, 3000));

// Until the launch's full mirror has recorded its files (the pass's last step, one transaction;
// the generated workspaces hold none).
function mirrorWritten(base) {
  const dbFile = join(base, "Quirlo-data", "quirlo.db");
  const recorded = () =>
    execFileSync("sqlite3", ["-readonly", dbFile, "SELECT COUNT(*) > 0 FROM mirror_files"])
      .toString()
      .trim() === "1";
  return async () => {
    await threeSeconds();
    while (!recorded()) await new Promise((done) => setTimeout(done, 200));
  };
}

function sqliteShell(dbFile) {
  const started = performance.now();
  execFileSync("sqlite3", [dbFile, LIST_PAGES_SQL], { maxBuffer: 1 << 30 });
  return performance.now() - started;
}

for (const [name, folder, target] of [
  ["10,000 pages", "large-10k", 500],
  ["50,000 pages", "huge-50k", 1000],
]) {
  const dbFile = join(CACHE, folder, "quirlo.db");
  if (!existsSync(dbFile)) {
    console.log(`${name}: no generated workspace (run quirlo_bench first)`);
    continue;
  }
  const runs = [];
  for (let i = 0; i < 3; i++) {
    const base = freshBase(dbFile);
    runs.push(await startAndList(base, threeSeconds));
    rmSync(base, { recursive: true, force: true });
  }
  const best = runs.reduce((a, b) => (a.elapsed < b.elapsed ? a : b));
  const shell = Math.min(sqliteShell(dbFile), sqliteShell(dbFile), sqliteShell(dbFile));
  console.log(
    `${name}: start until the first list_pages answer's last byte ${best.elapsed.toFixed(0)} ms ` +
      `(target under ${target} ms; ${best.pages} pages; node's parse after it ` +
      `${best.parseMs.toFixed(0)} ms; sqlite3 open + SELECT ${shell.toFixed(0)} ms; server CPU ` +
      `${best.cpuAtAnswer.toFixed(0)} ms by the answer); ` +
      `idle RSS ${best.rssMb.toFixed(0)} MB with ${best.libraries} shared objects mapped; ` +
      `load ${loadavg()[0].toFixed(1)}`,
  );
  // A launch with nothing changed since the last stop: the first run mirrors every page and
  // stops, the next ones find its mark.
  const base = freshBase(dbFile);
  await startAndList(base, mirrorWritten(base));
  const again = [];
  for (let i = 0; i < 3; i++) again.push(await startAndList(base, threeSeconds));
  rmSync(base, { recursive: true, force: true });
  const quick = again.reduce((a, b) => (a.elapsed < b.elapsed ? a : b));
  const shellAgain = Math.min(sqliteShell(dbFile), sqliteShell(dbFile), sqliteShell(dbFile));
  console.log(
    `${name}, nothing changed since the last run: first list_pages answer's last byte ` +
      `${quick.elapsed.toFixed(0)} ms (node's parse after it ${quick.parseMs.toFixed(0)} ms; ` +
      `${(quick.elapsed / shellAgain).toFixed(1)}x the sqlite3 ` +
      `shell's ${shellAgain.toFixed(0)} ms; target within 3x), server CPU ` +
      `${quick.cpuAtAnswer.toFixed(0)} ms by the answer and ${quick.cpuSettled.toFixed(0)} ms ` +
      `3 s later; load ${loadavg()[0].toFixed(1)}`,
  );
}
