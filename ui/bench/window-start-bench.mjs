// The desktop window's start: `quirlo` on a private Xvfb display under openbox, timed from the
// launch until its first page can be typed into (the page editor's mark "first page editable",
// stamped by the program's start trace; its window carries the page's title a little before),
// beside a bare WebKitGTK window loading a trivial editable page in the same run, timed until it
// names itself. Alternating runs, medians, the CPU time each process tree has used by then, and
// the machine's load. The program's own stamps of its start's phases (QUIRLO_START_TRACE) are
// printed as medians from the launch, with the page's own timings ("page …": its document, its
// start files, its parse, its first paint). Prints figures; never fails on a miss. The bare
// window stamps the phases it shares with the program the same way.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const BIN = process.env.QUIRLO_BIN ?? resolve(UI_DIR, "../build-bench/quirlo");
const BARE = process.env.QUIRLO_BARE_WINDOW ?? resolve(dirname(BIN), "bench/bare_webkit_window");
const RUNS = 5;
const PATIENCE_MS = 120_000;
const STAMP_PATIENCE_MS = 10_000;
const PAGE_STAMPED = "page load event";
// The program's stamp of the page editor's first rows; a build without it is timed by its title.
const PAGE_EDITABLE = "page first page editable";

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

const TICK_MS = 1000 / Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));

/** CPU milliseconds (user and system) used so far by `pid` and every process under it. */
function tree_cpu_ms(pid) {
  const stats = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
      stats.set(Number(name), { parent: Number(fields[1]), ticks: +fields[11] + +fields[12] });
    } catch {
      // gone meanwhile
    }
  }
  const inside = (id) => id === pid || (stats.has(id) && id > 1 && inside(stats.get(id).parent));
  let ticks = 0;
  for (const [id, stat] of stats) if (inside(id)) ticks += stat.ticks;
  return ticks * TICK_MS;
}

const monotonic_ms = () => Number(process.hrtime.bigint()) / 1e6;

/**
 * Milliseconds from the launch until a window's title includes `ready` (`titled`) and until the
 * stamp `done_stamp` when one is named and comes (`elapsed`, else the title's time), the CPU time
 * its process tree used by then, and the program's start stamps (phase → ms from the launch,
 * first of each).
 */
async function time_start(
  display,
  program,
  args,
  ready,
  env,
  last_stamp = null,
  done_stamp = null,
) {
  const launched = monotonic_ms();
  const child = spawn(program, args, {
    stdio: ["ignore", "ignore", "pipe"],
    env: {
      ...process.env,
      ...env,
      DISPLAY: display,
      WAYLAND_DISPLAY: "",
      QUIRLO_START_TRACE: "1",
    },
  });
  const phases = new Map();
  let pending = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => {
    const lines = (pending + chunk).split("\n");
    pending = lines.pop();
    for (const line of lines) {
      const stamp = /^quirlo start ([\d.]+) cpu ([\d.]+): (.*)$/.exec(line);
      if (stamp && !phases.has(stamp[3]))
        phases.set(stamp[3], { at: Number(stamp[1]) - launched, cpu: Number(stamp[2]) });
    }
  });
  let titled = null;
  let cpu = null;
  while (monotonic_ms() - launched < PATIENCE_MS) {
    if (titles(display).includes(ready)) {
      titled = monotonic_ms() - launched;
      cpu = tree_cpu_ms(child.pid);
      break;
    }
    await new Promise((done) => setTimeout(done, 10));
  }
  // The page's own timings are stamped once its first page can be typed into: wait for them.
  const stamped = monotonic_ms();
  const waiting = () => [last_stamp, done_stamp].some((stamp) => stamp && !phases.has(stamp));
  while (waiting() && monotonic_ms() - stamped < STAMP_PATIENCE_MS) {
    if (done_stamp && !phases.has(done_stamp)) cpu = tree_cpu_ms(child.pid);
    await new Promise((done) => setTimeout(done, 10));
  }
  child.kill("SIGTERM");
  await new Promise((done) => child.once("exit", done));
  const elapsed = (done_stamp && phases.get(done_stamp)?.at) ?? titled;
  return { elapsed, titled, cpu, phases };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

/** The stamps of `runs` as medians from the launch, in order (the program's own CPU time). */
function print_phases(whose, runs) {
  const phase_names = [...new Set(runs.flatMap((run) => [...run.phases.keys()]))];
  const phase_medians = phase_names.map((name) => {
    const stamps = runs.map((run) => run.phases.get(name)).filter(Boolean);
    const at = median(stamps.map((stamp) => stamp.at));
    return { name, at, cpu: median(stamps.map((stamp) => stamp.cpu)), count: stamps.length };
  });
  console.log(`${whose} phases from the launch (medians; the process's own CPU time):`);
  for (const { name, at, cpu, count } of phase_medians.sort((a, b) => a.at - b.at)) {
    const note = count < runs.length ? ` (${count} runs)` : "";
    console.log(
      `  ${at.toFixed(0).padStart(6)} ms  cpu ${cpu.toFixed(0).padStart(5)} ms  ${name}${note}`,
    );
  }
}

const { display, stop } = await start_display();
const base = mkdtempSync(join(tmpdir(), "quirlo-window-start-"));
const runtime = mkdtempSync(join(tmpdir(), "quirlo-window-run-"));
const quirlo_env = { XDG_RUNTIME_DIR: runtime, LC_ALL: "zh_CN.UTF-8", LANGUAGE: "zh_CN" };
try {
  // The first start makes the workspace; the timed ones open it, as a user's daily start does.
  await time_start(display, BIN, [`--base-dir=${base}`], "欢迎使用", quirlo_env);
  const window_runs = [];
  const bare_runs = [];
  const load = [];
  for (let run = 0; run < RUNS; run++) {
    load.push(loadavg()[0]);
    window_runs.push(
      await time_start(
        display,
        BIN,
        [`--base-dir=${base}`],
        "欢迎使用",
        quirlo_env,
        PAGE_STAMPED,
        PAGE_EDITABLE,
      ),
    );
    bare_runs.push(await time_start(display, BARE, [], "bare ready", {}));
  }
  const window = window_runs.map((run) => run.elapsed);
  const bare = bare_runs.map((run) => run.elapsed);
  const ms = (value) => (value === null ? "no window" : `${value.toFixed(0)} ms`);
  const editable = window_runs.every((run) => run.phases.has(PAGE_EDITABLE));
  console.log(
    `window start until the first page ${editable ? "can be typed into" : "is titled (this build stamps no editable page)"}: ` +
      `${window.map(ms).join(", ")}; titled at ${window_runs.map((run) => ms(run.titled)).join(", ")}`,
  );
  console.log(`bare WebKitGTK window with a trivial page: ${bare.map(ms).join(", ")}`);
  const cpu = (runs) => ms(median(runs.map((run) => run.cpu ?? Infinity)));
  console.log(
    `CPU time of each process tree by then, medians: ${cpu(window_runs)} / ${cpu(bare_runs)}`,
  );
  print_phases("the window's start", window_runs);
  print_phases("the bare window's", bare_runs);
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
