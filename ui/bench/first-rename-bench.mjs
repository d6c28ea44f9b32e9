// The first rename and the first move of a page in a fresh `quirlo --serve` process at 50,000
// pages, with the Markdown mirror on and its mark left by a clean stop, as a user meets them: each
// launch is a new process, the change is made once its launch work has gone quiet, and the
// server's own CPU time and minor page faults are read around the call, whose patch is the
// interface's (a rename sends the title alone). The page list is asked for first, as the
// interface asks for it. Beside each launch, the raw engine's first and second UPDATE of the same
// row in a fresh sqlite3 shell on a copy of the same file, each committed (and, for comparison,
// the first in a transaction rolled back, which writes nothing). Target: the first change's CPU
// within 2× the raw first UPDATE plus the second change's own cost. Prints the load and never
// fails on a miss.
import { spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { median } from "./measure.mjs";
import { BIN, cpu_clock, cpu_ms, page_faults, start_server, until_quiet } from "./serve.mjs";

const WORKSPACE = join(dirname(BIN), "bench-cache", "huge-50k", "quirlo.db");
const PAGES = 50_000;
const LAUNCHES = Number(process.env.LAUNCHES ?? 16);
const UPDATE_SQL =
  "UPDATE pages SET title = ?1, icon = ?2, cover = NULL, is_favorite = 0, parent_id = ?3, " +
  "sort_order = ?4, updated_at = ?5 WHERE id = ?6";

if (!existsSync(WORKSPACE)) {
  throw new Error(`${WORKSPACE} is missing: run the C++ benchmarks first (make bench)`);
}

const quote = (text) => (text === null ? "NULL" : `'${String(text).replaceAll("'", "''")}'`);

// The sqlite3 shell's lines for a query, tab-separated.
async function shell_rows(file, sql) {
  const shell = spawn("sqlite3", ["-separator", "\t", file, sql], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const rows = [];
  createInterface({ input: shell.stdout }).on("line", (line) => rows.push(line.split("\t")));
  await new Promise((done) => shell.once("exit", done));
  return rows;
}

async function page_at(file, sort_order) {
  const [row] = await shell_rows(
    file,
    `SELECT id, title, icon, parent_id, sort_order FROM pages WHERE sort_order = ${sort_order}`,
  );
  const [id, title, icon, parent, order] = row;
  return { id, title, icon, parent: parent === "" ? null : parent, sort_order: Number(order) };
}

// The sqlite3 shell's times (user + system, ms) of the statements between `.timer on` and
// `.timer off` in the script, run in a fresh shell on the file.
async function shell_times(file, script) {
  const shell = spawn("sqlite3", [file], { stdio: ["pipe", "pipe", "ignore"] });
  const times = [];
  const done = new Promise((finished) => {
    createInterface({ input: shell.stdout }).on("line", (line) => {
      const timer = line.match(/^Run Time: real [\d.]+ user ([\d.]+) sys ([\d.]+)/);
      if (timer) times.push((Number(timer[1]) + Number(timer[2])) * 1000);
      if (line === "DONE") finished();
    });
  });
  shell.stdin.write(`.output /dev/null\n${script}\n.output stdout\n.print DONE\n`);
  await done;
  shell.stdin.end();
  await new Promise((closed) => shell.once("exit", closed));
  return times;
}

// The UPDATE of the row, bound as update_page binds it.
const update_of = (row) =>
  UPDATE_SQL.replace("?1", quote(row.title))
    .replace("?2", quote(row.icon))
    .replace("?3", quote(row.parent))
    .replace("?4", String(row.sort_order))
    .replace("?5", quote(new Date().toISOString()))
    .replace("?6", quote(row.id)) + ";";

// What the mirror's run reads for the page besides the pages table: its blocks, for its file, its
// stored place and file, and the naming group it is stored in (the group's pages and the folder
// names taken in it), which the stored layout names again.
const MIRROR_READS = 5;
const mirror_reads_of = (row) =>
  `SELECT * FROM blocks WHERE page_id = ${quote(row.id)} ORDER BY sort_order, created_at;\n` +
  `SELECT * FROM mirror_paths WHERE page_id = ${quote(row.id)};\n` +
  `SELECT path FROM mirror_files WHERE folder_id = (SELECT MIN(id) FROM mirror_folders) ` +
  `AND page_id = ${quote(row.id)};\n` +
  `SELECT m.page_id, m.path, m.folder_size, p.title, p.sort_order, p.created_at, p.rowid ` +
  `FROM mirror_paths AS m JOIN pages AS p ON p.id = m.page_id, mirror_paths AS own ` +
  `WHERE own.page_id = ${quote(row.id)} AND m.name_folder = own.name_folder ` +
  `AND m.name_class = own.name_class;\n` +
  `SELECT DISTINCT m.name_folder FROM mirror_paths AS m, mirror_paths AS own ` +
  `WHERE own.page_id = ${quote(row.id)} AND m.taken_folder = own.name_folder ` +
  `AND m.taken_class = own.name_class;`;

// The raw engine's first and second UPDATE in a fresh sqlite3 shell, the schema read first (as
// the program's launch reads it) and the connection set as the program sets its own. Each is
// committed as update_page commits, on a copy of the workspace as the launches find it (the
// program's file keeps its mirror mark, which a committed change drops): the first commit writes
// the write-ahead log anew, as the program's first change after a launch does. After each, the
// engine's reads of what the mirror's run reads, timed apart: what of the first change's cost the
// engine pays for pages no launch read. Untimed, a third UPDATE puts the row back, and the
// mirror's mark and notes are put back as the program's stop leaves them, so that each launch's
// raw change starts from what the program's starts from (dropping the mark, noting the page).
async function raw_updates(copy, first, second, page, mark) {
  const times = await shell_times(
    copy,
    "PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON; PRAGMA foreign_keys = ON;\n" +
      `SELECT COUNT(*) FROM sqlite_schema;\n.timer on\n${update_of(first)}\n` +
      `${mirror_reads_of(page)}\n${update_of(second)}\n${mirror_reads_of(page)}\n` +
      `.timer off\n${update_of(page)}\nDELETE FROM mirror_changes;\n` +
      `INSERT INTO mirror_mark (folder, written_ns) VALUES (${quote(mark.folder)}, ${mark.written_ns});`,
  );
  const sum = (from) => times.slice(from, from + MIRROR_READS).reduce((a, b) => a + b, 0);
  return {
    first: times[0],
    second: times[1 + MIRROR_READS],
    reads_first: sum(1),
    reads_second: sum(2 + MIRROR_READS),
  };
}

// The same two UPDATEs in a transaction rolled back, on the program's own file: the first writes
// nothing to the log.
async function raw_updates_rolled_back(file, first, second) {
  return shell_times(
    file,
    `SELECT COUNT(*) FROM sqlite_schema;\nBEGIN;\n.timer on\n${update_of(first)}\n` +
      `${update_of(second)}\n.timer off\nROLLBACK;`,
  );
}

// As the interface opens: the page list asked for, which lets the launch's held-back work (the
// mirror's check, the index catch-up, the backup) begin, and that work left to end.
async function launched(server) {
  await server.call("list_pages");
  await until_quiet(server.child.pid);
}

// As the interface sends them: a rename its title alone, a move its parent and place.
const patch_of = (kind, row) =>
  kind === "rename" ? { title: row.title } : { parentId: row.parent, sortOrder: row.sort_order };

async function run() {
  const base = mkdtempSync(join(tmpdir(), "quirlo-first-rename-"));
  const file = join(base, "Quirlo-data", "quirlo.db");
  const copy = join(base, "raw.db");
  const lines = [];
  try {
    mkdirSync(join(base, "Quirlo-data"));
    copyFileSync(WORKSPACE, file);
    const page = await page_at(file, (PAGES * 4) / 5);
    const targets = [
      await page_at(file, (PAGES * 3) / 5 + 1),
      await page_at(file, (PAGES * 3) / 5 + 3),
    ];
    const changes = {
      rename: [
        { ...page, title: `Renamed once ${page.title}` },
        { ...page, title: `Renamed twice ${page.title}` },
      ],
      move: targets.map((target) => ({ ...page, parent: target.id, sort_order: 0 })),
    };
    // The first session mirrors every page and stops cleanly, leaving the mirror's mark.
    const first = await start_server(base);
    await launched(first);
    first.child.kill("SIGTERM");
    await new Promise((done) => first.child.once("exit", done));
    copyFileSync(file, copy);
    const [[folder, written_ns]] = await shell_rows(
      copy,
      "SELECT folder, written_ns FROM mirror_mark",
    );
    const mark = { folder, written_ns }; // nanoseconds: kept as the text the shell gave
    for (let launch = 0; launch < LAUNCHES; ++launch) {
      const kind = launch % 2 === 0 ? "rename" : "move";
      const [one, two] = changes[kind];
      const server = await start_server(base);
      const pid = server.child.pid;
      await launched(server);
      const timed = async (row) => {
        const faults = page_faults(pid);
        const before = await cpu_ms(pid);
        await server.call("update_page", { id: page.id, patch: patch_of(kind, row) });
        return { cpu: (await cpu_ms(pid)) - before, faults: page_faults(pid) - faults };
      };
      const { cpu: first_cpu, faults: first_faults } = await timed(one);
      const { cpu: second_cpu, faults: second_faults } = await timed(two);
      await server.call("update_page", { id: page.id, patch: patch_of(kind, page) });
      server.child.kill("SIGTERM");
      await new Promise((done) => server.child.once("exit", done));
      const raw = await raw_updates(copy, one, two, page, mark);
      const [raw_first_uncommitted] = await raw_updates_rolled_back(file, one, two);
      const raw_first = raw.first;
      const target = 2 * raw_first + second_cpu;
      const load = loadavg()[0];
      // The first change's cost over the second, in the program and in the engine with the
      // mirror's reads.
      const over = first_cpu - second_cpu;
      const raw_over = raw.first + raw.reads_first - raw.second - raw.reads_second;
      lines.push({
        kind,
        first_cpu,
        second_cpu,
        raw_first,
        raw_first_uncommitted,
        target,
        over,
        raw_over,
      });
      console.log(
        `  ${kind} launch ${launch + 1}: first ${first_cpu.toFixed(2)} ms CPU, second ` +
          `${second_cpu.toFixed(2)} (minor faults ${first_faults} / ${second_faults}); raw first UPDATE ${raw_first.toFixed(2)}, second ` +
          `${raw.second.toFixed(2)}, first rolled back ${raw_first_uncommitted.toFixed(2)}; ` +
          `the mirror's reads raw, first ${raw.reads_first.toFixed(2)}, second ` +
          `${raw.reads_second.toFixed(2)}; first over second ${over.toFixed(2)}, raw with the ` +
          `reads ${raw_over.toFixed(2)}; target ${target.toFixed(2)} ` +
          `(${first_cpu <= target ? "met" : "missed"}); load ${load.toFixed(1)}`,
      );
    }
  } finally {
    cpu_clock.close();
    rmSync(base, { recursive: true, force: true });
  }
  return lines;
}

const lines = await run();
console.log(
  `first rename / move in a fresh \`quirlo --serve\` at 50,000 pages, server CPU ` +
    `(load ${loadavg()[0].toFixed(1)})`,
);
for (const kind of ["rename", "move"]) {
  const of_kind = lines.filter((line) => line.kind === kind);
  const met = of_kind.filter((line) => line.first_cpu <= line.target).length;
  console.log(
    `  ${kind}: first ${median(of_kind.map((l) => l.first_cpu)).toFixed(2)} ms, second ` +
      `${median(of_kind.map((l) => l.second_cpu)).toFixed(2)}, raw first UPDATE ` +
      `${median(of_kind.map((l) => l.raw_first)).toFixed(2)}, rolled back ` +
      `${median(of_kind.map((l) => l.raw_first_uncommitted)).toFixed(2)}; first over second ` +
      `${median(of_kind.map((l) => l.over)).toFixed(2)}, raw with the mirror's reads ` +
      `${median(of_kind.map((l) => l.raw_over)).toFixed(2)} (medians); within 2× the raw ` +
      `first plus the second in ${met} of ${of_kind.length}`,
  );
}
