// The desktop window's start: `quirlo` on a private Xvfb display under openbox, timed from the
// launch until its window carries the title of the first page it shows (the page is in the
// editor then), beside a bare WebKitGTK window loading a trivial editable page in the same run,
// timed until it names itself. Alternating runs, medians, and the machine's load. Prints figures;
// never fails on a miss.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const BIN = process.env.QUIRLO_BIN ?? resolve(UI_DIR, "../build-bench/quirlo");
const BARE = process.env.QUIRLO_BARE_WINDOW ?? resolve(dirname(BIN), "bench/bare_webkit_window");
const RUNS = 5;
const PATIENCE_MS = 120_000;

async function start_display() {
  const server = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
    {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    },
  );
  const number = await new Promise((done) => {
    let text = "";
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) done(text.trim());
    });
  });
  const display = `:${number}`;
  const manager = spawn("openbox", ["--sm-disable"], {
    stdio: "ignore",
    env: { ...process.env, DISPLAY: display },
  });
  return { display, stop: () => [manager, server].forEach((child) => child.kill("SIGTERM")) };
}

function titles(display) {
  try {
    return execFileSync("xwininfo", ["-root", "-tree"], {
      env: { ...process.env, DISPLAY: display },
      encoding: "utf8",
      maxBuffer: 1 << 24,
    });
  } catch {
    return "";
  }
}

/** Milliseconds from the launch until a window's title includes `ready`. */
async function time_start(display, program, args, ready, env) {
  const started = performance.now();
  const child = spawn(program, args, {
    stdio: "ignore",
    env: { ...process.env, ...env, DISPLAY: display, WAYLAND_DISPLAY: "" },
  });
  let elapsed = null;
  while (performance.now() - started < PATIENCE_MS) {
    if (titles(display).includes(ready)) {
      elapsed = performance.now() - started;
      break;
    }
    await new Promise((done) => setTimeout(done, 10));
  }
  child.kill("SIGTERM");
  await new Promise((done) => child.once("exit", done));
  return elapsed;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const { display, stop } = await start_display();
const base = mkdtempSync(join(tmpdir(), "quirlo-window-start-"));
const runtime = mkdtempSync(join(tmpdir(), "quirlo-window-run-"));
const quirlo_env = { XDG_RUNTIME_DIR: runtime, LC_ALL: "zh_CN.UTF-8", LANGUAGE: "zh_CN" };
try {
  // The first start makes the workspace; the timed ones open it, as a user's daily start does.
  await time_start(display, BIN, [`--base-dir=${base}`], "欢迎使用", quirlo_env);
  const window = [];
  const bare = [];
  const load = [];
  for (let run = 0; run < RUNS; run++) {
    load.push(loadavg()[0]);
    window.push(await time_start(display, BIN, [`--base-dir=${base}`], "欢迎使用", quirlo_env));
    bare.push(await time_start(display, BARE, [], "bare ready", {}));
  }
  const ms = (value) => (value === null ? "no window" : `${value.toFixed(0)} ms`);
  console.log(`window start until the first page is shown: ${window.map(ms).join(", ")}`);
  console.log(`bare WebKitGTK window with a trivial page: ${bare.map(ms).join(", ")}`);
  if (!window.includes(null) && !bare.includes(null)) {
    const ratio = median(window) / median(bare);
    console.log(
      `medians ${median(window).toFixed(0)} / ${median(bare).toFixed(0)} ms: ` +
        `${ratio.toFixed(2)}× (target within 1.5×) ${ratio <= 1.5 ? "met" : "MISSED"}; ` +
        `load ${Math.min(...load).toFixed(1)}–${Math.max(...load).toFixed(1)}`,
    );
  }
} finally {
  stop();
  rmSync(base, { recursive: true, force: true });
  rmSync(runtime, { recursive: true, force: true });
}
