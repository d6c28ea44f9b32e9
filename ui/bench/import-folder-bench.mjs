// A folder of small notes imported through `import_local_paths` beside the same files zipped
// through `import_vorpen_zip_bytes`, in the same run: a book of 112 chapters (8 parts of 14, about
// 330 blocks each: headings, paragraphs, lists, a table, code, links to the chapters beside it).
// Both end in the same import of the same entries, so the folder's cost should be the archive's
// less its unpacking. Each import runs on a server of its own on a fresh workspace, once the
// server's launch work has gone quiet: a server's allocator keeps what earlier work taught it (a
// large block freed raises its trim threshold), and the folder and the archive must not share it.
// Prints the import's server CPU (from its call to its answer), wall time, the server's peak
// resident set and the load; never fails on a miss.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { zipSync } from "fflate";
import { median, range } from "./measure.mjs";
import { cpu_clock, cpu_ms, start_server, until_quiet } from "./serve.mjs";

const RUNS = Number(process.env.RUNS ?? 3);
const PARTS = 8;
const CHAPTERS = 14;
const WORDS = ["river", "stone", "lantern", "harbour", "quiet", "letter", "orchard", "window"];

function chapter(part, index) {
  const name = (p, c) => `Chapter ${p}-${c}`;
  let text = `# ${name(part, index)}\n\n`;
  for (let section = 0; section < 30; ++section) {
    const word = (k) => WORDS[(part * 31 + index * 7 + section * 3 + k) % WORDS.length];
    text += `## ${word(0)} ${section}\n\n`;
    text += `The ${word(1)} by the ${word(2)} in section ${section} of part ${part}, with **bold**, `;
    text += `\`code\` and a link to [the next chapter](${name(part, (index + 1) % CHAPTERS)}.md).\n\n`;
    text += `- ${word(3)} first\n- ${word(4)} second with *emphasis*\n- ${word(5)} third\n\n`;
    text += `| a | b | c |\n|---|---|---|\n| ${section} | ${word(6)} | ${part}-${index} |\n\n`;
    if (section % 5 === 0) text += `\`\`\`\nlet ${word(7)} = ${section};\n\`\`\`\n\n`;
  }
  return text;
}

function book_files() {
  const files = {};
  for (let part = 0; part < PARTS; ++part) {
    for (let index = 0; index < CHAPTERS; ++index) {
      files[`Book/Part ${part}/Chapter ${part}-${index}.md`] = chapter(part, index);
    }
  }
  return files;
}

function peak_rss_mb(pid) {
  const kb = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmHWM:\s+(\d+)/)[1];
  return Number(kb) / 1024;
}

// One import on a fresh server: its CPU from the call to the answer, its wall, the server's peak.
async function import_once(name, args) {
  const base = mkdtempSync(join(tmpdir(), "quirlo-import-"));
  const server = await start_server(base, false);
  try {
    await server.call("list_pages");
    await until_quiet(server.child.pid);
    const load = loadavg()[0];
    const cpu_before = await cpu_ms(server.child.pid);
    const started = performance.now();
    const result = await server.call(name, args);
    const wall = performance.now() - started;
    const cpu = (await cpu_ms(server.child.pid)) - cpu_before;
    return { cpu, wall, peak: peak_rss_mb(server.child.pid), load, pages: result.importedPages };
  } finally {
    server.child.kill("SIGTERM");
    await new Promise((done) => server.child.once("exit", done));
    rmSync(base, { recursive: true, force: true });
  }
}

const files = book_files();
const folder = mkdtempSync(join(tmpdir(), "quirlo-book-"));
for (const [path, text] of Object.entries(files)) {
  mkdirSync(dirname(join(folder, path)), { recursive: true });
  writeFileSync(join(folder, path), text);
}
const archive = zipSync(
  Object.fromEntries(Object.entries(files).map(([path, text]) => [path, Buffer.from(text)])),
  { level: 6 },
);
const payload = Buffer.from(archive).toString("base64");
const bytes = Object.values(files).reduce((sum, text) => sum + Buffer.byteLength(text), 0);

const folders = [];
const zips = [];
try {
  for (let run = 0; run < RUNS; ++run) {
    // The first of the two turns each run, so that a change of load falls on both.
    const order = run % 2 ? ["zip", "folder"] : ["folder", "zip"];
    for (const kind of order) {
      if (kind === "folder") {
        folders.push(await import_once("import_local_paths", { paths: [join(folder, "Book")] }));
      } else {
        zips.push(await import_once("import_vorpen_zip_bytes", { zipBase64: payload }));
      }
    }
    const [f, z] = [folders.at(-1), zips.at(-1)];
    console.log(
      `import a folder of ${Object.keys(files).length} notes, run ${run + 1} (load ` +
        `${f.load.toFixed(1)} / ${z.load.toFixed(1)}): server CPU folder ${f.cpu.toFixed(0)} ms, ` +
        `zipped ${z.cpu.toFixed(0)} ms (${(f.cpu / z.cpu).toFixed(2)}×); wall ` +
        `${f.wall.toFixed(0)} / ${z.wall.toFixed(0)} ms; peak RSS ${f.peak.toFixed(1)} / ` +
        `${z.peak.toFixed(1)} MB; ${f.pages} / ${z.pages} pages`,
    );
  }
} finally {
  cpu_clock.close();
  rmSync(folder, { recursive: true, force: true });
}
const ratios = folders.map((f, i) => f.cpu / zips[i].cpu);
const ms = (runs, key) =>
  `${range(
    runs.map((r) => r[key]),
    0,
  )} ms`;
console.log(
  `import a folder of ${Object.keys(files).length} notes (${(bytes / 1e6).toFixed(1)} MB) ` +
    `beside the same files zipped (${(archive.length / 1e6).toFixed(2)} MB), ${RUNS} runs, load ` +
    `${range(
      [...folders, ...zips].map((r) => r.load),
      1,
    )}: server CPU ${ms(folders, "cpu")} against ${ms(zips, "cpu")} (${range(ratios, 2)}×, ` +
    `median ${median(ratios).toFixed(2)}×; target at most 1.2×); wall ${ms(folders, "wall")} ` +
    `against ${ms(zips, "wall")}; peak RSS ${range(
      folders.map((r) => r.peak),
      1,
    )} against ${range(
      zips.map((r) => r.peak),
      1,
    )} MB`,
);
