// One running application per test file: a quirlo process serving a fresh data folder over
// loopback, and Debian's chromium driven through playwright-core. Nothing is downloaded.
import { spawn, type ChildProcess } from "node:child_process";
import { cp, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const QUIRLO = process.env.QUIRLO_BIN ?? resolve(UI_DIR, "../build-test/quirlo");
const CHROMIUM = "/usr/bin/chromium";
const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
// Guards against a hang only, never a measure: the sanitizer build on a machine busy with other
// builds can take many times its usual time for any step.
const START_TIMEOUT_MS = 120_000;
export const ACTION_TIMEOUT_MS = 60_000;
const STOP_TIMEOUT_MS = 60_000;

/**
 * Chromium keeps its crash reports under XDG_CONFIG_HOME and GLib its settings under the cache
 * folder whatever the profile is: both go into the profile folder, which the journey removes.
 * Its temporary files and folders (".org.chromium.Chromium.*") go to a folder of their own
 * (`temp`), which the journey removes too: a chromium cut off leaves them behind. That folder is
 * short-named and outside the profile: chromium may put a socket there, and a socket's path may
 * not pass 108 bytes.
 */
function chromium_env(profile: string, temp: string): Record<string, string | undefined> {
  // Chromium names a download "download" when its name cannot be written in the locale's
  // character set; a user's browser runs in a UTF-8 locale, a bare machine may set none.
  const { LC_ALL, LC_CTYPE, LANG } = process.env;
  const utf8 = /utf-?8/i.test(LC_ALL || LC_CTYPE || LANG || "");
  return {
    ...process.env,
    ...(utf8 ? {} : { LC_ALL: "C.UTF-8" }),
    XDG_CONFIG_HOME: join(profile, "config"),
    XDG_CACHE_HOME: join(profile, "cache"),
    TMPDIR: temp,
  };
}

const scratchFolders: string[] = [];

/**
 * A temporary folder for a journey's own files, removed when the journey's application stops
 * (only then: a folder the application was told about may be written to until it ends).
 */
export async function scratch_folder(prefix: string): Promise<string> {
  const folder = await mkdtemp(join(tmpdir(), prefix));
  scratchFolders.push(folder);
  return folder;
}

export interface RunningApp {
  url: string;
  baseDir: string;
  context: BrowserContext;
  /** A new browser tab on the application, loaded and showing the workspace. */
  open(): Promise<Page>;
  /** A second launch of the program with these files: it hands them over and ends. */
  launch_again(files: string[]): Promise<void>;
  stop(): Promise<void>;
}

function wait_for_address(child: ChildProcess): Promise<string> {
  return new Promise((resolvePromise, reject) => {
    let seen = "";
    const timer = setTimeout(
      () => reject(new Error(`quirlo printed no address: ${seen}`)),
      START_TIMEOUT_MS,
    );
    child.stdout?.on("data", (chunk: Buffer) => {
      seen += chunk.toString("utf8");
      const match = /http:\/\/127\.0\.0\.1:\d+\/\?key=[0-9a-f]+/.exec(seen);
      if (match !== null) {
        clearTimeout(timer);
        resolvePromise(match[0]);
      }
    });
    child.once("error", (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`quirlo exited with ${String(code)} before serving: ${seen}`));
    });
  });
}

/**
 * `seed`: a data folder copied in first (a benchmark's cached workspace); `files`: the files
 * named on the command line; `locale`: the browser's language. Headless chromium reports en-US,
 * which the interface's "system" language would turn English, so journeys run in zh-CN.
 */
export async function start_app(
  seed?: string,
  files: string[] = [],
  locale = "zh-CN",
): Promise<RunningApp> {
  const baseDir = await mkdtemp(join(tmpdir(), "quirlo-e2e-data-"));
  if (seed !== undefined) await cp(seed, baseDir, { recursive: true });
  const profile = await mkdtemp(join(tmpdir(), "quirlo-e2e-profile-"));
  const browserTemp = await mkdtemp(join(tmpdir(), "qc-"));
  // Each process gets its own runtime folder: the application allows one instance per runtime
  // folder, and test files run side by side.
  const runtime = await mkdtemp(join(tmpdir(), "quirlo-e2e-runtime-"));
  // The per-user data folder holds the trash: files a journey trashes never reach the user's.
  const userData = await mkdtemp(join(tmpdir(), "quirlo-e2e-user-data-"));
  // Credentials go to a file in the test's own folder, never the user's keyring or ~/.config.
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: userData,
    XDG_CONFIG_HOME: join(userData, "config"),
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const child = spawn(QUIRLO, ["--serve=0", `--base-dir=${baseDir}`, ...files], {
    stdio: ["ignore", "pipe", "pipe"],
    env,
  });
  child.stderr?.resume();
  const url = await wait_for_address(child);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    env: chromium_env(profile, browserTemp),
    viewport: { width: 1280, height: 800 },
    locale,
  });
  // Pages a journey opens itself get the same guard.
  context.setDefaultTimeout(ACTION_TIMEOUT_MS);
  return {
    url,
    baseDir,
    context,
    async open() {
      const page = await context.newPage();
      // Script errors of the page show up in the test output.
      page.on("pageerror", (error) => console.error(`[page error] ${error.message}`));
      await page.goto(url);
      await window_started(page);
      return page;
    },
    async launch_again(files) {
      const second = spawn(QUIRLO, ["--serve=0", `--base-dir=${baseDir}`, ...files], {
        stdio: "ignore",
        env,
      });
      const code = await new Promise((done) => second.once("exit", done));
      if (code !== 0) throw new Error(`the second launch ended with ${String(code)}`);
    },
    async stop() {
      await context.close().catch(() => {});
      if (child.exitCode === null) {
        const exited = new Promise((done) => child.once("exit", done));
        child.kill("SIGTERM");
        const guard = setTimeout(() => child.kill("SIGKILL"), STOP_TIMEOUT_MS);
        // The folders go only once the process has let go of them.
        await exited;
        clearTimeout(guard);
      }
      await rm(baseDir, { recursive: true, force: true });
      await rm(profile, { recursive: true, force: true });
      await rm(browserTemp, { recursive: true, force: true });
      await rm(runtime, { recursive: true, force: true });
      await rm(userData, { recursive: true, force: true });
      for (const folder of scratchFolders.splice(0))
        await rm(folder, { recursive: true, force: true });
    },
  };
}

/** Calls a back-end command the way the page does, for setting up and checking stored data. */
export function invoke<T>(
  page: Page,
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  return page.evaluate(
    ([name, body]) =>
      (
        window as unknown as {
          __QUIRLO_SHELL__: { invoke(n: string, a: unknown): Promise<unknown> };
        }
      ).__QUIRLO_SHELL__.invoke(name, body),
    [command, args] as const,
  ) as Promise<T>;
}

/** False when the back end answers that it has no command of that name. */
export async function has_command(
  page: Page,
  command: string,
  args: Record<string, unknown> = {},
): Promise<boolean> {
  try {
    await invoke(page, command, args);
    return true;
  } catch (error) {
    return !String(error).includes(`Command ${command} not found`);
  }
}

/**
 * Waits until a window (after a load or a reload) has started: its first page loaded, or held by
 * the start-up password, which lets nothing load before it opens. Waiting only for the loading
 * note to go is not enough: before the interface mounts there is no note yet.
 */
export async function window_started(page: Page): Promise<void> {
  await page.locator(".nb-app-shell").waitFor();
  await page
    .locator('.nb-app-shell:not(:has(.nb-main-loading)), .nb-app-lock[role="dialog"]')
    .first()
    .waitFor();
}
