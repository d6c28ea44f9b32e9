// Browser figures of the settings centre on the release build: the start-up password check in
// chromium (the interface's own verifier, WebCrypto PBKDF2-SHA-256 at 210,000 iterations) beside
// `openssl kdf` with the same parameters, and the dialog opening on a copy of the 10,000-page
// benchmark workspace until every read it starts has answered and its content is painted. It
// prints the figures against their targets and never fails on a miss.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build, runnerImport } from "vite";
import { median, report } from "./measure.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
process.env.QUIRLO_BIN ??= resolve(UI_DIR, "../build-bench/quirlo");
const WORKSPACE_DB =
  process.env.QUIRLO_BENCH_DB ?? resolve(UI_DIR, "../build-bench/bench-cache/large-10k/quirlo.db");
const { module: app_support } = await runnerImport(resolve(UI_DIR, "e2e/support/app.ts"));
const { start_app } = app_support;

const CHECKS = 7;
const performance_log = [];
const OPENINGS = 5;

/** The interface's verifier module as one script the page can run. */
async function verifier_script() {
  const built = await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(UI_DIR, "src/lib/app-lock.ts"), formats: ["iife"], name: "AppLock" },
    },
  });
  return (Array.isArray(built) ? built[0] : built).output[0].code;
}

async function time_verifier(page) {
  // Evaluated through the driver: the page's script policy admits only its own files.
  await page.evaluate(`${await verifier_script()}\nwindow.AppLock = AppLock;`);
  return page.evaluate(async (checks) => {
    const record = await window.AppLock.create_app_lock("correct horse battery staple");
    const times = [];
    for (let index = 0; index < checks; ++index) {
      const started = performance.now();
      const ok = await window.AppLock.verify_app_lock("correct horse battery staple", record);
      times.push(performance.now() - started);
      if (!ok) throw new Error("the verifier refused its own password");
    }
    return { times, iterations: record.iter };
  }, CHECKS);
}

function time_openssl(iterations) {
  const times = [];
  for (let index = 0; index < CHECKS; ++index) {
    const started = performance.now();
    execFileSync("openssl", [
      "kdf",
      "-keylen",
      "32",
      "-kdfopt",
      "digest:SHA256",
      "-kdfopt",
      "pass:correct horse battery staple",
      "-kdfopt",
      "hexsalt:000102030405060708090a0b0c0d0e0f",
      "-kdfopt",
      `iter:${iterations}`,
      "PBKDF2",
    ]);
    times.push(performance.now() - started);
  }
  return times;
}

// From the shortcut's key event until every command the dialog started has answered and the
// frame after the storage figures showed has been painted.
async function time_opening(page) {
  await page.evaluate(() => {
    window.__benchPainted = null;
    window.__benchKey = null;
    document.addEventListener(
      "keydown",
      (event) => {
        window.__benchKey = event.timeStamp;
        const check = () => {
          const shown = [...document.querySelectorAll(".nb-settings .nb-storage-note")].some(
            (note) => note.textContent.includes(" 页 / "),
          );
          if (shown) requestAnimationFrame(() => (window.__benchPainted = performance.now()));
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      },
      { capture: true, once: true },
    );
  });
  await page.keyboard.press("Control+,");
  await page.waitForFunction(() => window.__benchPainted !== null, null, { polling: "raf" });
  // Reads still on their way (the desktop-integration status) finish before the figure is taken.
  await page.waitForTimeout(1500);
  const opening = await page.evaluate(() => {
    const key = window.__benchKey;
    const reads = performance
      .getEntriesByType("resource")
      .filter((entry) => entry.name.includes("/ipc/") && entry.startTime >= key);
    const ends = reads.map((entry) => entry.responseEnd);
    return {
      elapsed: Math.max(window.__benchPainted, ...ends) - key,
      painted: window.__benchPainted - key,
      reads: reads.map(
        (entry) =>
          `${entry.name.split("/ipc/")[1]} ${(entry.startTime - key).toFixed(0)}+${entry.duration.toFixed(0)}`,
      ),
    };
  });
  performance_log.push(opening);
  const elapsed = opening.elapsed;
  await page.keyboard.press("Escape");
  await page.locator(".nb-settings").waitFor({ state: "detached" });
  return elapsed;
}

if (!existsSync(WORKSPACE_DB)) {
  throw new Error(`${WORKSPACE_DB} is missing: run the C++ benchmarks first (make bench)`);
}
const base = mkdtempSync(join(tmpdir(), "quirlo-settings-bench-"));
mkdirSync(join(base, "Quirlo-data"));
copyFileSync(WORKSPACE_DB, join(base, "Quirlo-data", "quirlo.db"));
const app = await start_app(base);
try {
  const page = await app.open();
  page.setDefaultTimeout(60_000);
  const verifier = await time_verifier(page);
  const openssl = time_openssl(verifier.iterations);
  const openings = [];
  for (let round = 0; round < OPENINGS; ++round) openings.push(await time_opening(page));

  console.log("settings centre, chromium headless:");
  report(`start-up password check (median of ${CHECKS})`, 300, median(verifier.times));
  console.log(
    `  openssl kdf, same parameters (median of ${CHECKS}): ${median(openssl).toFixed(1)} ms; ` +
      `ratio ${(median(verifier.times) / median(openssl)).toFixed(2)} (target within 1.5)`,
  );
  report(`settings dialog open at 10,000 pages (median of ${OPENINGS})`, 300, median(openings));
  console.log(`  openings ${openings.map((ms) => ms.toFixed(0)).join(", ")} ms`);
  const typical = performance_log.find((item) => item.elapsed === median(openings));
  console.log(
    `  median opening: painted at ${typical.painted.toFixed(0)} ms; reads (start+duration) ${typical.reads.join(", ")}`,
  );
} finally {
  await app.stop();
  rmSync(base, { recursive: true, force: true });
}
