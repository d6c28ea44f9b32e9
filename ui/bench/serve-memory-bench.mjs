// `quirlo --serve` on a copy of each generated workspace (10,000 and 50,000 pages): its memory
// (resident set, VmRSS) idle once start-up work has settled, after 2,000 mixed commands and after
// one large exchange; and the wall time and the server's own CPU time of `list_pages`, of opening
// a 10,000-block page and of saving it with one block changed, each beside the sqlite3 shell
// doing the same rows on the same file in the same run. Each run is made twice, alternating: the
// build as it is, and the same build with its allocator settings and trims undone (a preloaded
// library), so what the settings cost in time and save in memory shows side by side. Prints the
// load beside the figures and never fails on a miss.
import { spawn } from "node:child_process";
import { Agent, request } from "node:http";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { median, range } from "./measure.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
// The interface's own save path: its items from the editor's blocks, and its request text.
const { module: page_session } = await runnerImport(resolve(UI_DIR, "src/app/use-page-session.ts"));
const { module: save_request } = await runnerImport(
  resolve(UI_DIR, "src/lib/commands/save-request.ts"),
);
const { save_items } = page_session;
const { save_request_bytes } = save_request;
const BIN = process.env.QUIRLO_BIN ?? resolve(UI_DIR, "../build-bench/quirlo");
const PLAIN_ALLOCATOR = join(dirname(BIN), "bench", "libno_allocator_settings.so");
const CACHE = join(dirname(BIN), "bench-cache");
const SIZES = [
  { name: "10,000 pages", folder: "large-10k", idle_target: 40 },
  { name: "50,000 pages", folder: "huge-50k", idle_target: 60 },
];
const RUNS = Number(process.env.RUNS ?? 2);
const COMMANDS = 2000;
const TIMED = 20;
const SETTLE_MS = 15_000;
const TICK_MS = 10; // /proc reports CPU time in hundredths of a second
const PAGE_COLUMNS =
  "id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, sort_order, " +
  "created_at, updated_at";
const LIST_PAGES_SQL = `SELECT ${PAGE_COLUMNS} FROM pages WHERE is_trashed = 0 ORDER BY sort_order ASC, created_at ASC`;

const encoder = new TextEncoder();
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function rss_mb(pid) {
  const kb = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1];
  return Number(kb) / 1024;
}

function cpu_ms(pid) {
  // utime and stime: the 14th and 15th fields, counted after the parenthesised command name.
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) * TICK_MS;
}

function shared_objects(pid) {
  const files = readFileSync(`/proc/${pid}/maps`, "utf8")
    .split("\n")
    .filter((line) => line.includes(".so"))
    .map((line) => line.split(/\s+/).pop());
  return new Set(files).size;
}

async function start_server(base, plain) {
  const preload = plain ? { LD_PRELOAD: PLAIN_ALLOCATOR } : {};
  const child = spawn(BIN, ["--serve=0", `--base-dir=${base}`], {
    stdio: ["ignore", "pipe", "ignore"],
    env: { ...process.env, DISPLAY: "", WAYLAND_DISPLAY: "", XDG_RUNTIME_DIR: base, ...preload },
  });
  const first = await new Promise((done) => {
    createInterface({ input: child.stdout }).once("line", done);
  });
  const [, port, key] = first.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?key=([0-9a-f]+)/);
  // A connection per call unless an agent is given: the server closes idle kept-alive ones while
  // the bench waits. `args` may be the request already written as bytes, as the interface's save
  // writes it; a text is sent as a browser sends one, encoded, with its length.
  const call = (name, args = {}, agent = false) =>
    new Promise((done, fail) => {
      const body = args instanceof Uint8Array ? args : encoder.encode(JSON.stringify(args));
      const req = request(
        {
          host: "127.0.0.1",
          port,
          path: `/ipc/${name}`,
          method: "POST",
          agent,
          headers: {
            "X-Quirlo-Key": key,
            "Content-Type": "application/json",
            "Content-Length": body.length,
          },
        },
        (res) => {
          const chunks = [];
          res.on("data", (chunk) => chunks.push(chunk));
          res.on("end", () => {
            const text = Buffer.concat(chunks).toString("utf8");
            if (res.statusCode !== 200) fail(new Error(`${name}: ${res.statusCode} ${text}`));
            else done(JSON.parse(text));
          });
        },
      );
      req.on("error", fail);
      req.end(body);
    });
  return { child, call };
}

// The sqlite3 shell on the file: each statement's CPU time (user + system) as its timer reports
// it (one figure per line of input), and its resident set once done.
async function sqlite_shell(file, statements) {
  const shell = spawn("sqlite3", [file], { stdio: ["pipe", "pipe", "ignore"] });
  const lines = createInterface({ input: shell.stdout });
  const times = [];
  const done = new Promise((resolveDone) => {
    lines.on("line", (line) => {
      const timer = line.match(/^Run Time: real [\d.]+ user ([\d.]+) sys ([\d.]+)/);
      if (timer) times.push((Number(timer[1]) + Number(timer[2])) * 1000);
      if (line === "DONE") resolveDone();
    });
  });
  shell.stdin.write(`.output /dev/null\n.timer on\n${statements.join("\n")}\n.output stdout\n`);
  shell.stdin.write(".timer off\n.print DONE\n");
  await done;
  const rss = rss_mb(shell.pid);
  shell.stdin.end();
  await new Promise((closed) => shell.once("exit", closed));
  return { times, rss };
}

const quote = (text) => `'${text.replaceAll("'", "''")}'`;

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

const paragraph = (index) => `Paragraph ${index} 段落 ${"lorem ipsum dolor ".repeat(5)}`;

// Wall and server CPU time per call of `count` calls made one after another.
async function timed(pid, count, one) {
  const walls = [];
  const cpu_before = cpu_ms(pid);
  for (let i = 0; i < count; ++i) {
    const started = performance.now();
    await one(i);
    walls.push(performance.now() - started);
  }
  return { wall: median(walls), cpu: (cpu_ms(pid) - cpu_before) / count };
}

// list_pages, the open and the one-block saves of a 10,000-block page (about 1 MB), which is
// then the large exchange that memory is read after. The timed calls share one kept-alive
// connection, as the interface's do. A save is timed as the interface makes it: its items from
// the page's blocks as the editor holds them (one block replaced by a new object), its request
// text, the exchange and the read of the answer.
async function command_times(child, fresh_call) {
  const agent = new Agent({ keepAlive: true, maxSockets: 1 });
  const call = (name, args) => fresh_call(name, args, agent);
  const list = await timed(child.pid, TIMED, () => call("list_pages"));
  const page = await call("create_page", { input: { title: "large" } });
  const items = Array.from({ length: 10_000 }, (_, index) => ({
    id: `large-${index}`,
    blockType: "paragraph",
    content: paragraph(index),
    plainText: paragraph(index),
    props: {},
    sortOrder: index,
  }));
  await call("save_page_blocks", { pageId: page.id, blocks: items });
  const open = await timed(child.pid, TIMED, () => call("get_page_detail", { id: page.id }));
  const { blocks } = await call("get_page_detail", { id: page.id });
  const save_blocks = () =>
    call("save_page_blocks", save_request_bytes(page.id, save_items(blocks)));
  // The first save after the open writes every item's bytes; the timed ones write one.
  const first_save = await timed(child.pid, 1, save_blocks);
  const save = await timed(child.pid, TIMED, (i) => {
    const text = `${paragraph(5000)} ${i}`;
    blocks[5000] = { ...blocks[5000], content: text, plainText: text };
    return save_blocks();
  });
  agent.destroy();
  return { list, open, save, first_save, page_id: page.id };
}

// The same rows through the sqlite3 shell: the page list and the page's blocks written as JSON
// by the engine, and one block's row and the page's time updated in a transaction.
async function engine_times(file, page_id) {
  const list = `SELECT json_group_array(json_object('id', id, 'parentId', parent_id, 'title', title, 'icon', icon, 'cover', cover, 'pageType', page_type, 'isFavorite', is_favorite, 'isTrashed', is_trashed, 'sortOrder', sort_order, 'createdAt', created_at, 'updatedAt', updated_at)) FROM (${LIST_PAGES_SQL});`;
  const open =
    "SELECT json_group_array(json_object('id', id, 'pageId', page_id, 'blockType', block_type, " +
    "'content', content, 'plainText', plain_text, 'props', json(props_json), 'sortOrder', " +
    "sort_order, 'createdAt', created_at, 'updatedAt', updated_at)) FROM (SELECT * FROM blocks " +
    `WHERE page_id = ${quote(page_id)} ORDER BY sort_order, created_at);`;
  const save = (i) =>
    `BEGIN; UPDATE blocks SET content = ${quote(`${paragraph(5000)} raw ${i}`)}, plain_text = ` +
    `${quote(`${paragraph(5000)} raw ${i}`)}, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ') ` +
    `WHERE id = 'large-5000'; UPDATE pages SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ') ` +
    `WHERE id = ${quote(page_id)}; COMMIT;`;
  const repeat = (statement) => Array.from({ length: TIMED }, (_, i) => statement(i));
  const { times } = await sqlite_shell(file, [
    ...repeat(() => list),
    ...repeat(() => open),
    ...repeat(save),
  ]);
  return {
    list: median(times.slice(0, TIMED)),
    open: median(times.slice(TIMED, 2 * TIMED)),
    save: median(times.slice(2 * TIMED, 3 * TIMED)),
  };
}

async function run(size, plain) {
  const base = mkdtempSync(join(tmpdir(), "quirlo-memory-"));
  mkdirSync(join(base, "Quirlo-data"));
  const file = join(base, "Quirlo-data", "quirlo.db");
  copyFileSync(join(CACHE, size.folder, "quirlo.db"), file);
  const { child, call } = await start_server(base, plain);
  try {
    const pages = await call("list_pages");
    await sleep(3000);
    const early = rss_mb(child.pid);
    await sleep(SETTLE_MS - 3000);
    const idle = rss_mb(child.pid);
    const objects = shared_objects(child.pid);
    const load = loadavg()[0];
    const times = await command_times(child, call);
    const large = rss_mb(child.pid);
    await sleep(SETTLE_MS);
    const large_after = rss_mb(child.pid);
    const engine = await engine_times(file, times.page_id);
    await mixed_commands(call, pages);
    const busy = rss_mb(child.pid);
    await sleep(SETTLE_MS);
    const after = rss_mb(child.pid);
    return { early, idle, objects, busy, after, large, large_after, load, times, engine };
  } finally {
    child.kill("SIGTERM");
    await new Promise((done) => child.once("exit", done));
    rmSync(base, { recursive: true, force: true });
  }
}

const mb = (runs, key) =>
  `${range(
    runs.map((r) => r[key]),
    1,
  )} MB`;
const ms = (values) => `${range(values, 1)} ms`;

function report(size, label, runs, bare) {
  const command = (key, target) => {
    const wall = runs.map((r) => r.times[key].wall);
    const cpu = runs.map((r) => r.times[key].cpu);
    const raw = runs.map((r) => r.engine[key]);
    const ratio = runs.map((r) => r.times[key].cpu / Math.max(r.engine[key], 0.01));
    return (
      `wall ${ms(wall)}, server CPU ${ms(cpu)}${target ? ` (target under ${target} ms)` : ""}; ` +
      `sqlite3 the same rows ${ms(raw)} CPU (${range(ratio, 1)}×)`
    );
  };
  console.log(
    `serve, ${size.name}, ${label} (${runs.length} runs, load ${range(
      runs.map((r) => r.load),
      1,
    )}): idle RSS ${mb(runs, "idle")} (target under ${size.idle_target} MB; 3 s after the first ` +
      `answer ${mb(runs, "early")}; ${runs[0].objects} shared objects); bare sqlite3 holding ` +
      `the file after the same SELECT ${bare.rss.toFixed(1)} MB`,
  );
  console.log(`  list_pages (median of ${TIMED}): ${command("list")}`);
  console.log(`  open a 10,000-block page: ${command("open")}`);
  console.log(`  save it with one block changed: ${command("save", 50)}`);
  console.log(
    `  its first save after the open (every item's bytes written): wall ${ms(
      runs.map((r) => r.times.first_save.wall),
    )}, server CPU ${ms(runs.map((r) => r.times.first_save.cpu))}`,
  );
  console.log(
    `  memory right after those ${mb(runs, "large")}, settled ${mb(runs, "large_after")}; ` +
      `after ${COMMANDS} mixed commands ${mb(runs, "busy")}, settled ${mb(runs, "after")} ` +
      `(target under ${size.idle_target} MB)`,
  );
}

// Server CPU of each command with the settings against without them, run by run.
function compare(runs, plain_runs) {
  const keys = ["list", "open", "save", "first_save"];
  const ratios = keys.map((key) => {
    const values = runs.map(
      (r, i) => r.times[key].cpu / Math.max(plain_runs[i].times[key].cpu, 0.01),
    );
    return `${key} ${range(values, 2)}×`;
  });
  console.log(
    `  server CPU with the settings against without (target at most 1.1×): ${ratios.join(", ")}`,
  );
}

for (const size of SIZES) {
  const file = join(CACHE, size.folder, "quirlo.db");
  if (!existsSync(file)) {
    console.log(`serve bench: no generated workspace of ${size.name} (run quirlo_bench first)`);
    continue;
  }
  const runs = [];
  const plain_runs = [];
  for (let i = 0; i < RUNS; ++i) {
    runs.push(await run(size, false));
    plain_runs.push(await run(size, true));
  }
  const bare = await sqlite_shell(file, [`${LIST_PAGES_SQL};`]);
  report(size, "this build", runs, bare);
  report(size, "the same build, allocator settings undone", plain_runs, bare);
  compare(runs, plain_runs);
}
