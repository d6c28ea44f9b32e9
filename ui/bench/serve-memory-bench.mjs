// `quirlo --serve` on a copy of each generated workspace (10,000 and 50,000 pages): its memory
// (resident set, VmRSS) idle once start-up work has settled, after 2,000 mixed commands and after
// one large exchange; and the wall time and the server's own CPU time of `list_pages`, of opening
// a 10,000-block page and of saving it with one block changed, each beside the sqlite3 shell
// doing the same rows on the same file in the same run. Each run starts two servers on two
// copies: the build as it is, and the same build with its allocator settings and trims undone (a
// preloaded library); their calls alternate one by one, so a change of the machine's load falls
// on both and what the settings cost in time and save in memory shows side by side. The commands
// are timed in a burst and each after a pause longer than the program's wait before it gives
// freed memory back, when the call takes that memory again. Prints the load and the page faults
// per call beside the figures and never fails on a miss.
import { spawn } from "node:child_process";
import { Agent } from "node:http";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { median, range } from "./measure.mjs";
import {
  BIN,
  cpu_clock,
  cpu_ms,
  page_faults,
  rss_mb,
  sleep,
  start_server,
  until_quiet,
} from "./serve.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
// The interface's own save path: its items from the editor's blocks, and its request text.
const { module: page_session } = await runnerImport(resolve(UI_DIR, "src/app/use-page-session.ts"));
const { module: save_request } = await runnerImport(
  resolve(UI_DIR, "src/lib/commands/save-request.ts"),
);
const { save_items } = page_session;
const { save_request_bytes } = save_request;
const CACHE = join(dirname(BIN), "bench-cache");
const SIZES = [
  { name: "10,000 pages", folder: "large-10k", idle_target: 40 },
  { name: "50,000 pages", folder: "huge-50k", idle_target: 60 },
];
const RUNS = Number(process.env.RUNS ?? 2);
// SIZE=large-10k or SIZE=huge-50k runs one size only; CPU_ONLY=1 times the commands only (no
// memory readings past idle, no sqlite3 shell, no mixed commands), for more runs in the time.
const ONLY = process.env.SIZE;
const CPU_ONLY = process.env.CPU_ONLY === "1";
const COMMANDS = 2000;
const TIMED = Number(process.env.TIMED ?? 30);
// Calls each made after a quiet pause longer than the two seconds after which the program gives
// freed memory back: what a command costs when it has to take that memory again.
const PAUSED = 6;
const PAUSE_MS = 2500;
const SETTLE_MS = 15_000;
const PAGE_COLUMNS =
  "id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, sort_order, " +
  "created_at, updated_at";
const LIST_PAGES_SQL = `SELECT ${PAGE_COLUMNS} FROM pages WHERE is_trashed = 0 ORDER BY sort_order ASC, created_at ASC`;

function shared_objects(pid) {
  const files = readFileSync(`/proc/${pid}/maps`, "utf8")
    .split("\n")
    .filter((line) => line.includes(".so"))
    .map((line) => line.split(/\s+/).pop());
  return new Set(files).size;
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

// Wall and server CPU time per call (medians) of `count` calls to each server, one server's call
// after the other's, the first of the two turning each time. A call's CPU time runs from its
// start to its server's next call, so what it leaves to other threads after answering counts too;
// with a pause before each pair of calls, to the end of the pair (the pause is not counted, nor
// `prepare`, which each server runs after the pause and before the pair).
async function timed(servers, count, one, pause_ms = 0, prepare = null) {
  const walls = servers.map(() => []);
  const cpus = servers.map(() => []);
  const faults = servers.map((server) => page_faults(server.child.pid));
  const cpu_now = (s) => cpu_ms(servers[s].child.pid);
  let last = null;
  for (let i = 0; i < count; ++i) {
    if (pause_ms > 0) await sleep(pause_ms);
    if (prepare) for (const server of servers) await prepare(server);
    const starts = [];
    for (const s of i % 2 ? [1, 0] : [0, 1]) {
      starts[s] = await cpu_now(s);
      if (last && pause_ms === 0) cpus[s].push(starts[s] - last[s]);
      const started = performance.now();
      await one(servers[s], i);
      walls[s].push(performance.now() - started);
    }
    if (pause_ms > 0) {
      for (const s of [0, 1]) cpus[s].push((await cpu_now(s)) - starts[s]);
    }
    last = starts;
  }
  if (pause_ms === 0) for (const s of [0, 1]) cpus[s].push((await cpu_now(s)) - last[s]);
  return servers.map((server, s) => ({
    wall: median(walls[s]),
    cpu: median(cpus[s]),
    faults: (page_faults(server.child.pid) - faults[s]) / count,
  }));
}

// list_pages, the open and the one-block saves of a 10,000-block page (about 1 MB), which is
// then the large exchange that memory is read after. Each server's timed calls share one
// kept-alive connection, as the interface's do. A save is timed as the interface makes it: its
// items from the page's blocks as the editor holds them (one block replaced by a new object), its
// request text, the exchange and the read of the answer.
async function command_times(servers) {
  const agents = servers.map(() => new Agent({ keepAlive: true, maxSockets: 1 }));
  for (const [s, server] of servers.entries()) {
    server.kept = (name, args) => server.call(name, args, agents[s]);
  }
  const list = await timed(servers, TIMED, (server) => server.kept("list_pages"));
  // After a pause a call opens a connection of its own, as the server may have closed the kept one.
  const list_paused = await timed(servers, PAUSED, (server) => server.call("list_pages"), PAUSE_MS);
  const items = Array.from({ length: 10_000 }, (_, index) => ({
    id: `large-${index}`,
    blockType: "paragraph",
    content: paragraph(index),
    plainText: paragraph(index),
    props: {},
    sortOrder: index,
  }));
  for (const server of servers) {
    server.page_id = (await server.kept("create_page", { input: { title: "large" } })).id;
    await server.kept("save_page_blocks", { pageId: server.page_id, blocks: items });
  }
  const open_page = (server, call) => call("get_page_detail", { id: server.page_id });
  const open = await timed(servers, TIMED, (server) => open_page(server, server.kept));
  const open_paused = await timed(
    servers,
    PAUSED,
    (server) => open_page(server, server.call),
    PAUSE_MS,
  );
  const save_blocks = (server, call) =>
    call("save_page_blocks", save_request_bytes(server.page_id, save_items(server.blocks)));
  // The first save after a pause and the page's open writes every item's bytes, from the blocks as
  // the open gave them; the one-block saves after it write one.
  const first_save = await timed(
    servers,
    PAUSED,
    (server) => save_blocks(server, server.call),
    PAUSE_MS,
    async (server) => {
      server.blocks = (await open_page(server, server.call)).blocks;
    },
  );
  const save_one = (server, i, call) => {
    const text = `${paragraph(5000)} ${i}`;
    server.blocks[5000] = { ...server.blocks[5000], content: text, plainText: text };
    return save_blocks(server, call);
  };
  const save = await timed(servers, TIMED, (server, i) => save_one(server, i, server.kept));
  const save_paused = await timed(
    servers,
    PAUSED,
    (server, i) => save_one(server, TIMED + i, server.call),
    PAUSE_MS,
  );
  for (const agent of agents) agent.destroy();
  return servers.map((server, s) => ({
    list: list[s],
    open: open[s],
    save: save[s],
    first_save: first_save[s],
    list_paused: list_paused[s],
    open_paused: open_paused[s],
    save_paused: save_paused[s],
    page_id: server.page_id,
  }));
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

// One run: both servers, each on its own copy of the workspace, side by side.
async function run(size) {
  const bases = [];
  const servers = [];
  try {
    // The first server is the build as it is, the second the same with its settings undone.
    for (let s = 0; s < 2; ++s) {
      const base = mkdtempSync(join(tmpdir(), "quirlo-memory-"));
      bases.push(base);
      mkdirSync(join(base, "Quirlo-data"));
      copyFileSync(join(CACHE, size.folder, "quirlo.db"), join(base, "Quirlo-data", "quirlo.db"));
    }
    for (const [s, base] of bases.entries()) servers.push(await start_server(base, s === 1));
    const pages = (await Promise.all(servers.map((server) => server.call("list_pages"))))[0];
    const answered = performance.now();
    await sleep(CPU_ONLY ? 0 : 3000);
    const early = servers.map((server) => rss_mb(server.child.pid));
    await sleep(CPU_ONLY ? 0 : SETTLE_MS - 3000);
    const idle_at = await Promise.all(
      servers.map((server) =>
        until_quiet(server.child.pid).then(() => (performance.now() - answered) / 1000),
      ),
    );
    const idle = servers.map((server) => rss_mb(server.child.pid));
    const objects = servers.map((server) => shared_objects(server.child.pid));
    const load = loadavg()[0];
    const times = await command_times(servers);
    const large = servers.map((server) => rss_mb(server.child.pid));
    if (CPU_ONLY) return servers.map((_, s) => ({ idle: idle[s], load, times: times[s] }));
    await sleep(SETTLE_MS);
    const large_after = servers.map((server) => rss_mb(server.child.pid));
    const engine = [];
    for (const [s, base] of bases.entries()) {
      engine.push(await engine_times(join(base, "Quirlo-data", "quirlo.db"), times[s].page_id));
    }
    // Both servers take the mixed commands at once; each one's memory is read as it ends.
    const busy = await Promise.all(
      servers.map((server) =>
        mixed_commands(server.call, pages).then(() => rss_mb(server.child.pid)),
      ),
    );
    await sleep(SETTLE_MS);
    const after = servers.map((server) => rss_mb(server.child.pid));
    return servers.map((_, s) => ({
      early: early[s],
      idle: idle[s],
      idle_at: idle_at[s],
      objects: objects[s],
      busy: busy[s],
      after: after[s],
      large: large[s],
      large_after: large_after[s],
      load,
      times: times[s],
      engine: engine[s],
    }));
  } finally {
    for (const { child } of servers) {
      if (child.exitCode !== null || child.signalCode !== null) continue;
      child.kill("SIGTERM");
      await new Promise((done) => child.once("exit", done));
    }
    for (const base of bases) rmSync(base, { recursive: true, force: true });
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
    )}): idle RSS ${mb(runs, "idle")} (target under ${size.idle_target} MB; read ${range(
      runs.map((r) => r.idle_at),
      0,
    )} s after the first answer, once the launch's work went quiet; 3 s after it ` +
      `${mb(runs, "early")}; ${runs[0].objects} shared objects); bare sqlite3 holding ` +
      `the file after the same SELECT ${bare.rss.toFixed(1)} MB`,
  );
  console.log(`  list_pages (median of ${TIMED}): ${command("list")}`);
  console.log(`  open a 10,000-block page: ${command("open")}`);
  console.log(`  save it with one block changed: ${command("save", 50)}`);
  const paused = (key) =>
    `${ms(runs.map((r) => r.times[key].cpu))} (page faults ${range(
      runs.map((r) => r.times[key].faults),
      0,
    )})`;
  console.log(
    `  each after a ${PAUSE_MS / 1000} s pause (median of ${PAUSED}), server CPU: list_pages ` +
      `${paused("list_paused")}, the open ${paused("open_paused")}, the save ${paused("save_paused")}`,
  );
  console.log(
    `  its first save after a pause and the open (every item's bytes written; median of ${PAUSED}): wall ${ms(
      runs.map((r) => r.times.first_save.wall),
    )}, server CPU ${ms(runs.map((r) => r.times.first_save.cpu))}`,
  );
  console.log(
    `  memory right after those ${mb(runs, "large")}, settled ${mb(runs, "large_after")}; ` +
      `after ${COMMANDS} mixed commands ${mb(runs, "busy")}, settled ${mb(runs, "after")} ` +
      `(target under ${size.idle_target} MB)`,
  );
}

// Server CPU of each command with the settings against without: each run's ratio of the two
// servers' medians, their spread and their median.
function compare(runs, plain_runs) {
  const keys = ["list", "open", "save", "first_save", "list_paused", "open_paused", "save_paused"];
  const ratios = keys.map((key) => {
    const values = runs.map(
      (r, i) => r.times[key].cpu / Math.max(plain_runs[i].times[key].cpu, 0.001),
    );
    return `${key} ${range(values, 2)}× (median ${median(values).toFixed(2)}×; ${values
      .map((value) => value.toFixed(2))
      .join(", ")})`;
  });
  console.log(
    `  server CPU with the settings against without, by run (target at most 1.1×): ${ratios.join(
      "; ",
    )}`,
  );
}

for (const size of SIZES) {
  const file = join(CACHE, size.folder, "quirlo.db");
  if (ONLY && ONLY !== size.folder) continue;
  if (!existsSync(file)) {
    console.log(`serve bench: no generated workspace of ${size.name} (run quirlo_bench first)`);
    continue;
  }
  const runs = [];
  const plain_runs = [];
  for (let i = 0; i < RUNS; ++i) {
    const [settings, plain] = await run(size);
    runs.push(settings);
    plain_runs.push(plain);
    const cpu = (key) =>
      `${settings.times[key].cpu.toFixed(2)} / ${plain.times[key].cpu.toFixed(2)} ms (page ` +
      `faults ${settings.times[key].faults.toFixed(0)} / ${plain.times[key].faults.toFixed(0)})`;
    console.log(
      `serve, ${size.name}, run ${i + 1} (load ${settings.load.toFixed(1)}), server CPU with / ` +
        `without the settings: list_pages ${cpu("list")}, open ${cpu("open")}, save ` +
        `${cpu("save")}, the first save of every item ${cpu("first_save")}; after a ` +
        `${PAUSE_MS / 1000} s pause list_pages ${cpu("list_paused")}, ` +
        `open ${cpu("open_paused")}, save ${cpu("save_paused")}; idle ${settings.idle.toFixed(1)} / ${plain.idle.toFixed(1)} MB`,
    );
  }
  if (!CPU_ONLY) {
    const bare = await sqlite_shell(file, [`${LIST_PAGES_SQL};`]);
    report(size, "this build", runs, bare);
    report(size, "the same build, allocator settings undone", plain_runs, bare);
  }
  compare(runs, plain_runs);
}
cpu_clock.close();
