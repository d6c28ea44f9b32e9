// Loopback figures on the release build: the first paint of the interface in chromium against
// `quirlo --serve` with an empty browser cache, and a command's round trip on a kept-alive
// connection beside the same request on a fresh one. Prints the figures against their targets;
// fails only when it cannot measure.
import { request, Agent } from "node:http";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { median, report } from "./measure.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
process.env.QUIRLO_BIN ??= resolve(UI_DIR, "../build-bench/quirlo");
const { module: app_support } = await runnerImport(resolve(UI_DIR, "e2e/support/app.ts"));
const { start_app } = app_support;

const PAINTS = 5;
const CALLS = 200;
const WELCOME = "欢迎使用 栖页 (Quirlo)";

// From navigation until the sidebar shows the welcome page, with nothing in the browser's cache.
async function time_first_paint(app) {
  const page = await app.context.newPage();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Network.clearBrowserCache");
  const started = performance.now();
  await page.goto(app.url, { waitUntil: "commit" });
  await page
    .locator(".nb-sidebar .nb-tree-title", { hasText: WELCOME })
    .first()
    .waitFor({ timeout: 30_000 });
  const elapsed = performance.now() - started;
  await page.close();
  return elapsed;
}

function call(address, key, agent) {
  return new Promise((done, fail) => {
    const started = performance.now();
    const req = request(
      {
        host: address.hostname,
        port: address.port,
        path: "/ipc/list_pages",
        method: "POST",
        agent,
        headers: { "X-Quirlo-Key": key, "Content-Type": "application/json" },
      },
      (res) => {
        res.resume();
        res.on("end", () =>
          res.statusCode === 200
            ? done(performance.now() - started)
            : fail(new Error(`list_pages answered ${res.statusCode}`)),
        );
      },
    );
    req.on("error", fail);
    req.end("{}");
  });
}

async function round_trips(address, key, agent) {
  const times = [];
  for (let index = 0; index < CALLS; ++index) times.push(await call(address, key, agent));
  return times;
}

const app = await start_app();
try {
  const paints = [];
  for (let round = 0; round < PAINTS; ++round) paints.push(await time_first_paint(app));

  const address = new URL(app.url);
  const key = address.searchParams.get("key");
  const kept = new Agent({ keepAlive: true, maxSockets: 1 });
  await call(address, key, kept); // opens the connection
  const keptTimes = await round_trips(address, key, kept);
  kept.destroy();
  const freshTimes = await round_trips(address, key, false);

  console.log("loopback transport, release build:");
  report(`first paint until the sidebar shows (median of ${PAINTS})`, 1000, median(paints));
  report(`list_pages, kept-alive connection (median of ${CALLS})`, 3, median(keptTimes), 2);
  console.log(
    `  the same request on a fresh connection: ${median(freshTimes).toFixed(2)} ms; first paints ${paints.map((ms) => ms.toFixed(0)).join(", ")} ms`,
  );
} finally {
  await app.stop();
}
