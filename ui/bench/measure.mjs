// What the browser benchmarks share: the time from a key press to the frame after it, medians,
// one line per figure against its target, and one module of the interface bundled on its own.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build, runnerImport } from "vite";

/** The long page the editor benchmarks open: 10,000 blocks of about 100 characters (1 MB). */
export const LONG_PAGE_BLOCKS = 10_000;
const WORDS = ["garden", "river", "stone", "lantern", "morning", "harbour", "copper", "meadow"];
const TYPES = ["heading2", "paragraph", "paragraph", "bullet", "bullet", "paragraph", "numbered"];

export function long_page_blocks() {
  return Array.from({ length: LONG_PAGE_BLOCKS }, (_, position) => {
    let text = "";
    for (let word = position; text.length < 100; word += 3) text += `${WORDS[word % 8]} `;
    text += `block ${position}`;
    return {
      id: `long-${position}`,
      blockType: TYPES[position % TYPES.length],
      content: text,
      plainText: text,
      props: {},
      sortOrder: position,
    };
  });
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/**
 * Presses `count` keys (`key_of(index)`) into the focused element and returns, per key, the time
 * from its event to the frame after it.
 */
export async function time_key_frames(page, count, key_of) {
  await page.evaluate(() => {
    const times = [];
    window.__benchKeyTimes = times;
    if (window.__benchKeyListener) return;
    window.__benchKeyListener = true;
    const channel = new MessageChannel();
    let pending = [];
    channel.port1.onmessage = () => {
      const now = performance.now();
      for (const start of pending) window.__benchKeyTimes.push(now - start);
      pending = [];
    };
    // The key event's time stamp is when it arrived; the message after the next animation frame
    // runs once that frame has been painted.
    document.addEventListener(
      "keydown",
      (event) => {
        pending.push(event.timeStamp);
        requestAnimationFrame(() => channel.port2.postMessage(null));
      },
      { capture: true },
    );
  });
  for (let index = 0; index < count; ++index) {
    await page.keyboard.press(key_of(index));
    await page.waitForFunction((seen) => window.__benchKeyTimes.length >= seen, index + 1, {
      polling: "raf",
    });
  }
  return page.evaluate(() => window.__benchKeyTimes);
}

/**
 * Run in the page: once `event` fires (at once when null), looks in each frame for an element
 * matching `selector` whose text contains `text`, and sets `__benchShownAt` (the time since the
 * event, or since the time origin) once the frame that first shows it has been painted. With
 * `key`, only a keydown of that key starts the clock: a chord is timed from its last key, not from
 * the modifier pressed before it.
 */
export function watch_until_shown({ selector, text, event, key = null }) {
  window.__benchShownAt = null;
  const channel = new MessageChannel();
  let started = 0;
  channel.port1.onmessage = () => {
    window.__benchShownAt = performance.now() - started;
  };
  // The frame whose callbacks first find the element paints it; the message runs after that.
  const look = () => {
    const elements = document.querySelectorAll(selector);
    if ([...elements].some((element) => element.textContent.includes(text)))
      channel.port2.postMessage(null);
    else requestAnimationFrame(look);
  };
  if (event === null) {
    requestAnimationFrame(look);
    return;
  }
  const on_event = (fired) => {
    if (key !== null && fired.key?.toLowerCase() !== key) return;
    document.removeEventListener(event, on_event, { capture: true });
    started = fired.timeStamp;
    requestAnimationFrame(look);
  };
  document.addEventListener(event, on_event, { capture: true });
}

/** The time `watch_until_shown` took in `page`, once it has it. */
export async function shown_after(page) {
  await page.waitForFunction(() => window.__benchShownAt !== null, null, {
    polling: "raf",
    timeout: 30_000,
  });
  return page.evaluate(() => window.__benchShownAt);
}

/**
 * Opens `url` in a new tab of `context` and returns the time from the start of the navigation
 * until the frame that first shows an element matching `selector` whose text contains `text` has
 * been painted, as the page itself saw it (polling from outside lands up to 100 ms late).
 */
export async function time_until_shown(context, url, selector, text) {
  const page = await context.newPage();
  page.on("pageerror", (error) => console.error(`[page error] ${error.message}`));
  await page.addInitScript(watch_until_shown, { selector, text, event: null });
  const started = Date.now();
  await page.goto(url, { waitUntil: "commit" });
  const shown = (await shown_after(page)) + (await page.evaluate(() => performance.timeOrigin));
  await page.close();
  return shown - started;
}

/**
 * Waits until the page ran no task over 50 ms for a second (at most `limitMs`): the start-up's own
 * work is not what is measured.
 */
export function wait_until_idle(page, limitMs) {
  return page.evaluate(
    (limit) =>
      new Promise((done) => {
        const started = performance.now();
        let last = started;
        new PerformanceObserver(() => (last = performance.now())).observe({ type: "longtask" });
        const check = () => {
          const now = performance.now();
          if (now - last > 1000 || now - started > limit) done(null);
          else setTimeout(check, 100);
        };
        check();
      }),
    limitMs,
  );
}

export function range(values, digits = 0) {
  const sorted = [...values].sort((a, b) => a - b);
  return `${sorted[0].toFixed(digits)}–${sorted.at(-1).toFixed(digits)}`;
}

export function report(what, target, measured, digits = 1) {
  const verdict = measured <= target ? "meets" : "misses";
  console.log(
    `${what.padEnd(52)} target < ${String(target).padStart(4)} ms   measured ${measured.toFixed(digits).padStart(8)} ms   (${verdict})`,
  );
}

/** The code of one interface module and what it imports, bundled as a library in `format`. */
export async function bundle_module(root, entry, format, name) {
  const output = await build({
    root,
    logLevel: "silent",
    configFile: false,
    define: { "process.env.NODE_ENV": '"production"' },
    build: {
      write: false,
      minify: true,
      lib: { entry, formats: [format], name },
      rollupOptions: { output: { codeSplitting: false } },
    },
  });
  return (Array.isArray(output) ? output[0] : output).output[0].code;
}

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const BENCH_CACHE = resolve(UI_DIR, "../build-bench/bench-cache");

/**
 * The journeys' support for running the application (`start_app`, `invoke`), on the release
 * build unless QUIRLO_BIN names another.
 */
export async function app_support() {
  process.env.QUIRLO_BIN ??= resolve(UI_DIR, "../build-bench/quirlo");
  return (await runnerImport(resolve(UI_DIR, "e2e/support/app.ts"))).module;
}

/** The generated workspaces the C++ benchmarks leave in build-bench/bench-cache. */
export const SCALE_WORKSPACES = [
  { name: "10,000 pages", db: join(BENCH_CACHE, "large-10k/quirlo.db") },
  { name: "50,000 pages", db: join(BENCH_CACHE, "huge-50k/quirlo.db") },
];

/**
 * `start_app` on a copy of the generated workspace `db` (in a new folder named from `prefix`,
 * removed once the app has taken its own copy), so the cache stays as it was.
 */
export async function start_app_on_copy(start_app, db, prefix) {
  if (!existsSync(db))
    throw new Error(`${db} is missing: run the C++ benchmarks first (make bench)`);
  const base = mkdtempSync(join(tmpdir(), prefix));
  try {
    mkdirSync(join(base, "Quirlo-data"));
    copyFileSync(db, join(base, "Quirlo-data", "quirlo.db"));
    return await start_app(base);
  } finally {
    rmSync(base, { recursive: true, force: true });
  }
}
