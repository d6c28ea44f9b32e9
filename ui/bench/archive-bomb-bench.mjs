// The browser runtime's archive reader on a bomb: 70 entries of 16 MiB each (one deflated
// stream repeated, about 1 MB in all), refused from what the archive declares. Prints the time to
// the refusal against its target with the machine's load; fails only when it cannot measure.
import { loadavg } from "node:os";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { crc32, deflateRawSync } from "node:zlib";
import { bundle_module, median, report } from "./measure.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");

// The archive module as the interface bundles it, loaded into this process.
const code = await bundle_module(UI_DIR, resolve(UI_DIR, "src/lib/browser/archive.ts"), "es");
const archive = await import(`data:text/javascript;base64,${Buffer.from(code).toString("base64")}`);

const ENTRIES = 70;
const SIZE = 16 * 1024 * 1024;
const RUNS = 5;

function bomb() {
  const text = Buffer.alloc(SIZE, "#");
  const data = deflateRawSync(text);
  const crc = crc32(text);
  const locals = [];
  const directory = [];
  let offset = 0;
  for (let n = 0; n < ENTRIES; n += 1) {
    const name = Buffer.from(`page-${n}.md`);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(8, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(SIZE, 22);
    local.writeUInt16LE(name.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(8, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(SIZE, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, data);
    directory.push(central, name);
    offset += local.length + name.length + data.length;
  }
  const size = directory.reduce((sum, part) => sum + part.length, 0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(ENTRIES, 8);
  end.writeUInt16LE(ENTRIES, 10);
  end.writeUInt32LE(size, 12);
  end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...locals, ...directory, end]));
}

const bytes = bomb();
const times = [];
for (let run = 0; run < RUNS; run += 1) {
  const start = performance.now();
  let refused = false;
  try {
    archive.read_archive(bytes);
  } catch (error) {
    refused = error instanceof Error && error.message === archive.ARCHIVE_TOO_LARGE;
  }
  if (!refused) throw new Error("the bomb was not refused");
  times.push(performance.now() - start);
}
report(
  `browser runtime refuses ${ENTRIES} × 16 MiB in ${(bytes.length / 1e6).toFixed(1)} MB`,
  2000,
  median(times),
);
console.log(`  (median of ${RUNS}; load ${loadavg()[0].toFixed(1)})`);
