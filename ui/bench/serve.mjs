// What the benchmarks of `quirlo --serve` share: a server on a base folder (the build as it is or
// with its allocator settings undone), its commands over loopback, and its CPU time, page faults
// and resident set.
import { spawn } from "node:child_process";
import { request } from "node:http";
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const BIN = process.env.QUIRLO_BIN ?? resolve(UI_DIR, "../build-bench/quirlo");
export const PLAIN_ALLOCATOR = join(dirname(BIN), "bench", "libno_allocator_settings.so");
const PROCESS_CPU = join(dirname(BIN), "bench", "process_cpu");

// Idle is read once the launch's work has gone quiet: under this much CPU in the last 3 s.
const QUIET_WINDOW_MS = 3000;
const QUIET_CPU_MS = 30;
const encoder = new TextEncoder();
export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export function rss_mb(pid) {
  const kb = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1];
  return Number(kb) / 1024;
}

// The process's minor page faults so far (the 10th field, counted after the parenthesised
// command name): memory given back and taken again costs one per page.
export function page_faults(pid) {
  return Number(readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[7]);
}

// The server's CPU time in milliseconds at nanosecond resolution, from a helper that reads the
// process's CPU clock (threads that have ended included); /proc's 10 ms steps are too coarse for
// calls of a few milliseconds.
export const cpu_clock = (() => {
  let helper = null;
  let waiting = [];
  return {
    read(pid) {
      if (!helper) {
        helper = spawn(PROCESS_CPU, [], { stdio: ["pipe", "pipe", "ignore"] });
        createInterface({ input: helper.stdout }).on("line", (line) =>
          waiting.shift()(Number(line) / 1e6),
        );
      }
      return new Promise((done) => {
        waiting.push(done);
        helper.stdin.write(`${pid}\n`);
      });
    },
    close() {
      helper?.stdin.end();
      helper = null;
      waiting = [];
    },
  };
})();
export const cpu_ms = (pid) => cpu_clock.read(pid);

// Waits until the server has used under QUIET_CPU_MS of CPU in the last QUIET_WINDOW_MS.
export async function until_quiet(pid) {
  const step = 500;
  const readings = [await cpu_ms(pid)];
  const need = QUIET_WINDOW_MS / step + 1;
  for (;;) {
    if (readings.length >= need && readings.at(-1) - readings.at(-need) < QUIET_CPU_MS) return;
    await sleep(step);
    readings.push(await cpu_ms(pid));
  }
}

export async function start_server(base, plain) {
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
  return { child, call, port, key };
}
