// A one-block save and a page open sent 5 ms into each of the long reads, through `quirlo --serve`
// on a copy of the generated 50,000-page workspace with its to-dos and tags: each one's wall time
// from its send to its answer beside the same alone (target: within 1.5×), and each read's own
// wall and server CPU. A page open is what the page sends: the page, then at once the settings it
// writes and reads. Each is also sent 5 ms into a load of the CPU alone as long as the read (a
// thread of the bench kept busy), the fair reference on a busy machine: what a call loses there
// is the machine's, not the server's. The server's CPU is read around each call alone, so the figures of the
// reads (the link graph's links, the open to-dos) are the route's whole cost. The read a call is
// sent into is called from a thread of its own: on the timing thread, taking in and parsing the
// read's answer (1.3 MB of links) held the save's own answer back, which the server had sent.
// Prints the load beside every figure; never fails on a miss, only when it cannot measure.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Worker } from "node:worker_threads";
import { cpu_clock, cpu_ms, sleep, start_server, until_quiet } from "./serve.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
// `node bench/reads-beside-save-bench.mjs 10k` runs it on the 10,000-page workspace instead.
const SCALE = process.argv[2] ?? "50k";
// At 50k the copy with its to-dos and tags when the C++ benchmarks have made it.
const cached = (name) => resolve(UI_DIR, `../build-bench/bench-cache/${name}/quirlo.db`);
const WORKSPACE =
  SCALE === "10k"
    ? cached("large-10k")
    : existsSync(cached("huge-50k-todos"))
      ? cached("huge-50k-todos")
      : cached("huge-50k");
const READS = ["list_page_links", "list_pages", "list_page_tags", "list_open_todos"];
const ROUNDS = 15;
const SENT_INTO_MS = 5;
const TARGET = 1.5;

const load = () => loadavg()[0].toFixed(1);
const p50 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const max = (values) => Math.max(...values);

async function timed(call) {
  const started = performance.now();
  await call();
  return performance.now() - started;
}

if (!existsSync(WORKSPACE))
  throw new Error(`${WORKSPACE} is missing: run the C++ benchmarks first (make bench)`);
const base = mkdtempSync(join(tmpdir(), "quirlo-reads-beside-save-"));
mkdirSync(join(base, "Quirlo-data"));
copyFileSync(WORKSPACE, join(base, "Quirlo-data", "quirlo.db"));
const { child, call, port, key } = await start_server(base, false);
const reader = new Worker(new URL("./call-worker.mjs", import.meta.url), {
  workerData: { port, key },
});
// A read's name, or { spin: ms } for a load of the CPU alone.
const read_apart = (what) =>
  new Promise((done, fail) => {
    reader.once("message", (answer) =>
      answer === "done" ? done() : fail(new Error(String(answer))),
    );
    reader.postMessage(what);
  });
try {
  // The launch's own work (backup, mirror) is not what is measured.
  await call("list_pages");
  await until_quiet(child.pid);
  // The first block of a page in the middle of the list.
  const pages = await call("list_pages");
  const pageId = pages[Math.floor(pages.length / 2)].id;
  const [block] = (await call("get_page_detail", { id: pageId })).blocks;
  let edit = 0;
  const save = () => {
    const text = `garden river line edit ${edit++}`;
    return call("upsert_block", {
      block: { id: block.id, pageId, blockType: block.blockType, content: text, plainText: text },
    });
  };
  const open = async () => {
    await call("get_page_detail", { id: pageId });
    await Promise.all([
      call("set_setting", { key: "lastActivePageId", value: pageId }),
      call("set_setting", { key: "openTabs", value: JSON.stringify([{ pageId }]) }),
      call("set_setting", { key: "splitPane", value: "null" }),
      call("get_settings"),
    ]);
  };
  for (const read of READS) await call(read);

  console.log(
    `a save and a page open sent ${SENT_INTO_MS} ms into each read, ${WORKSPACE}, --serve:`,
  );
  const alone = { save: [], open: [] };
  for (const read of READS) {
    const beside = { save: [], open: [] };
    const beside_cpu = { save: [], open: [] };
    const walls = [];
    const cpus = [];
    for (let round = 0; round < ROUNDS; ++round) {
      alone.save.push(await timed(save));
      alone.open.push(await timed(open));
      const before = await cpu_ms(child.pid);
      const wall = await timed(() => call(read));
      walls.push(wall);
      cpus.push((await cpu_ms(child.pid)) - before);
      for (const [what, request] of [
        ["save", save],
        ["open", open],
      ]) {
        for (const [into, times] of [
          [read, beside],
          [{ spin: wall }, beside_cpu],
        ]) {
          const reading = read_apart(into);
          await sleep(SENT_INTO_MS);
          times[what].push(await timed(request));
          await reading;
        }
      }
    }
    const verdict = (what) => (p50(beside[what]) <= TARGET * p50(alone[what]) ? "meets" : "misses");
    console.log(
      `  ${read.padEnd(16)} alone wall ${p50(walls).toFixed(1)} ms, server CPU ${p50(cpus).toFixed(1)} ms` +
        ` (${Math.min(...cpus).toFixed(1)}–${max(cpus).toFixed(1)}); load ${load()}`,
    );
    for (const what of ["save", "open"]) {
      console.log(
        `    ${what} sent into it p50 ${p50(beside[what]).toFixed(1)} / max ${max(beside[what]).toFixed(1)} ms` +
          ` beside ${what} alone p50 ${p50(alone[what]).toFixed(1)} ms` +
          ` (${(p50(beside[what]) / p50(alone[what])).toFixed(2)}×, target ${TARGET}×: ${verdict(what)});` +
          ` sent into a CPU load as long p50 ${p50(beside_cpu[what]).toFixed(1)} ms` +
          ` (${(p50(beside[what]) / p50(beside_cpu[what])).toFixed(2)}× of it)`,
      );
    }
  }
} finally {
  child.kill("SIGTERM");
  await new Promise((done) => child.once("exit", done));
  cpu_clock.close();
  await reader.terminate();
  rmSync(base, { recursive: true, force: true });
}
