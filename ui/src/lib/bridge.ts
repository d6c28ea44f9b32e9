// The one way from the interface to the back end. Every command, shell event and window operation
// goes through this module, so the rest of the interface never asks which runtime it runs in.
import {
  SHELL_GLOBAL_NAME,
  START_READS_NAME,
  type QuirloShell,
  type ShellDialogs,
  type ShellEvent,
  type StartReads,
  type Unlisten,
} from "./shell-global";
import type { CommandArgs } from "./types";

export type { CommandArgs } from "./types";

/** The usable shell global of `scope` (normally `window`), or null. */
export function find_shell(scope: unknown): QuirloShell | null {
  if (typeof scope !== "object" || scope === null) return null;
  const candidate: unknown = (scope as Record<string, unknown>)[SHELL_GLOBAL_NAME];
  if (typeof candidate !== "object" || candidate === null) return null;
  return typeof (candidate as { invoke?: unknown }).invoke === "function"
    ? (candidate as QuirloShell)
    : null;
}

// Read once, when the bundle starts: the transports define the global before that, the runtime
// never changes while the page lives, and nothing the page renders later (an element whose id
// shadows the name, a script in user content) can switch it.
const shell = find_shell(typeof window === "undefined" ? undefined : window);

/** True in the desktop runtime: a shell transport defined the global before the bundle ran. */
export function is_desktop_shell(): boolean {
  return shell !== null;
}

/**
 * True in the desktop program's own window (WebKitGTK on the application scheme); false in a
 * browser, also against the loopback server, which has no native dialogs to show.
 */
export function is_desktop_window(): boolean {
  return shell !== null && typeof location !== "undefined" && location.protocol === "quirlo:";
}

/** The file dialogs the page shows itself: only behind the loopback server; null elsewhere. */
export function page_dialogs(): ShellDialogs | null {
  return shell?.dialogs ?? null;
}

/**
 * The file's name when an export's file reached the user as a download: always without the
 * desktop back end, and behind the loopback server unless a test's answers chose the place. Its
 * path then names a private folder of the serving process, which means nothing to the user.
 * Null when the file was saved where the user chose.
 */
export function downloaded_name(path: string): string | null {
  const downloaded = shell === null || (shell.dialogs?.downloaded(path) ?? false);
  return downloaded ? path.slice(path.lastIndexOf("/") + 1) : null;
}

let startReads: StartReads | null = null;

// The settings are read at start by several parts, each for what it owns (the app lock, the note
// lock, recent pages, the start itself): every one of them takes the start's answer, until a
// command that may change what it says is sent.
const SHARED_START_READS = new Set(["get_settings"]);

/** Commands named as reads, which leave the shared start reads as they were. */
function is_read(name: string): boolean {
  return name.startsWith("get_") || name.startsWith("list_");
}

/**
 * The answer of `name` asked before the bundle ran (src/start-reads.ts), when the first call of
 * `name` asks it with the same arguments. The first call ends it either way (a read the start
 * did not take is never handed out later, when it could be stale), except for a shared read,
 * which answers each call that asks the same until another command is sent.
 */
function take_start_read(
  sender: QuirloShell,
  name: string,
  args: CommandArgs,
): Promise<unknown> | undefined {
  startReads ??=
    (window as unknown as Record<string, StartReads | undefined>)[START_READS_NAME] ?? new Map();
  if (!is_read(name)) {
    for (const shared of SHARED_START_READS) startReads.delete(shared);
  }
  const read = startReads.get(name);
  if (read === undefined) return undefined;
  const shared = SHARED_START_READS.has(name);
  if (!shared) startReads.delete(name);
  // A shared read that failed is not handed out again: the next call (a retry) asks anew.
  else read.answer.catch(() => startReads?.get(name) === read && startReads.delete(name));
  const wanted = JSON.stringify(args);
  return read.args.then((asked) => {
    if (asked !== wanted) return sender.invoke(name, args);
    // Each taker of a shared answer gets a copy of its own to keep.
    return shared ? read.answer.then((value) => structuredClone(value)) : read.answer;
  });
}

/**
 * The window's start has ended: a start read no call took (a page the start did not open after
 * all) is dropped, so no later call gets an answer from before the user changed anything.
 */
export function end_start_reads(): void {
  startReads = new Map();
}

/**
 * Sends one command. Resolves with the back end's JSON answer unchanged; rejects with the back
 * end's error text. Outside the desktop runtime the browser stores answer (loaded on first use,
 * so the desktop never loads them), or the call rejects with an `Error` saying why it cannot.
 */
/** Sent on the window when a command failed over a damaged database file. */
export const DAMAGE_MET_EVENT = "quirlo-damage-met";

function note_failure(error: unknown): never {
  const text = error instanceof Error ? error.message : String(error);
  if (/malformed|not a database/.test(text)) window.dispatchEvent(new Event(DAMAGE_MET_EVENT));
  throw error;
}

export async function invoke_command<T>(name: string, args: CommandArgs = {}): Promise<T> {
  if (shell === null) {
    const { browser_invoke } = await import("./browser/router");
    return (await browser_invoke(name, args)) as T;
  }
  // The start's first reads were asked before this code arrived.
  return (await (take_start_read(shell, name, args) ?? shell.invoke(name, args)).catch(
    note_failure,
  )) as T;
}

/**
 * `invoke_command` for a large request the caller writes itself from pieces it keeps: `written()`
 * gives exactly `JSON.stringify(args)` as UTF-8 bytes, which a desktop transport sends as they
 * are instead of writing the whole request again. The browser stores take `args`.
 */
export async function invoke_command_written<T>(
  name: string,
  args: CommandArgs,
  written: () => Uint8Array,
): Promise<T> {
  if (shell === null) return invoke_command<T>(name, args);
  return (await shell.invoke(name, written()).catch(note_failure)) as T;
}

/** Which leading back-end prefixes an area removes from an error before showing it. */
export interface ErrorTextRule {
  /** Prefix names without their ": "; at most one is removed. */
  prefixes: readonly string[];
  /** Also ignore letter case and take any amount of white space after the colon. */
  lenient: boolean;
  /** A further leading text removed afterwards. */
  then?: string;
}

// Which prefix is tried first never matters: no two of them can stand at the start together.
const BACKEND_PREFIXES = ["Validation error", "Not found", "IO error"] as const;
const LENIENT_BACKEND: ErrorTextRule = { prefixes: BACKEND_PREFIXES, lenient: true };

export const ERROR_TEXT_RULES = {
  /** Sync settings, automatic sync, version history, feedback form. */
  sync: { prefixes: [...BACKEND_PREFIXES, "Database error"], lenient: true },
  /** Media and file blocks, attachments, publishing, dropped files. */
  media: LENIENT_BACKEND,
  folder_tree: LENIENT_BACKEND,
  /** The text-file editor and opening files from the application root. */
  text_file: { prefixes: BACKEND_PREFIXES, lenient: false, then: "BINARY: " },
  templates: { prefixes: ["Not found", "Validation error"], lenient: false },
  update_check: { prefixes: ["Validation error"], lenient: false },
} as const satisfies Record<string, ErrorTextRule>;

function strip_prefix(text: string, prefix: string, lenient: boolean): string | null {
  if (!lenient) return text.startsWith(`${prefix}: `) ? text.slice(prefix.length + 2) : null;
  const head = text.slice(0, prefix.length);
  if (head.toLowerCase() !== prefix.toLowerCase() || text[prefix.length] !== ":") return null;
  return text.slice(prefix.length + 1).replace(/^\s+/, "");
}

/** Between an error's plain sentence and the technical text the back end keeps after it. */
// i18n-keep: a mark in the back end's texts, never shown
const DETAIL_MARK = "\n详情：";

function message_of(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The technical text after an error's plain sentence (a network client's own words), if any. */
export function error_detail(error: unknown): string | null {
  const text = message_of(error);
  const at = text.indexOf(DETAIL_MARK);
  return at < 0 ? null : text.slice(at + DETAIL_MARK.length);
}

/**
 * The text to show for a failed call: the error's message with one back-end prefix removed, and
 * without its technical detail (error_detail).
 */
export function error_text(error: unknown, rule: ErrorTextRule = LENIENT_BACKEND): string {
  let text = message_of(error);
  const at = text.indexOf(DETAIL_MARK);
  if (at >= 0) text = text.slice(0, at);
  for (const prefix of rule.prefixes) {
    const rest = strip_prefix(text, prefix, rule.lenient);
    if (rest !== null) {
      text = rest;
      break;
    }
  }
  if (rule.then !== undefined && text.startsWith(rule.then)) text = text.slice(rule.then.length);
  return text;
}

export const SHELL_EVENTS = {
  open_files: "quirlo://open-files",
  fs_changed: "quirlo://fs-changed",
  quick_capture_show: "quick-capture:show",
  tray_daily_note: "tray:daily-note",
  quick_capture_saved: "quick-capture:saved",
  dialog: "shell:dialog",
  dialog_closed: "shell:dialog-closed",
} as const;

function ignore(): void {}

/**
 * Subscribes to a shell event. Outside the desktop runtime there are no shell events: the
 * subscription is a no-op, so callers need no runtime test of their own.
 */
export function listen_shell_event(
  name: string,
  handler: (event: ShellEvent) => void,
): Promise<Unlisten> {
  // The executor turns a throwing listen into a rejection, which subscribers already handle.
  return new Promise((resolve) => resolve(shell === null ? ignore : shell.listen(name, handler)));
}

/** Sends a shell event to every window; nothing happens outside the desktop runtime. */
export async function emit_shell_event(name: string, payload?: unknown): Promise<void> {
  if (shell === null) return;
  await shell.emit(name, payload);
}

function path_list(payload: unknown): string[] {
  if (!Array.isArray(payload)) return [];
  return payload.filter((item): item is string => typeof item === "string");
}

/** Changed paths pushed by the file watcher; a missing payload is an empty list. */
export function listen_fs_changed(handler: (paths: string[]) => void): Promise<Unlisten> {
  return listen_shell_event(SHELL_EVENTS.fs_changed, (event) => handler(path_list(event.payload)));
}

/** Files the operating system asked this application to open; empty lists are not passed on. */
export function listen_open_files(handler: (paths: string[]) => void): Promise<Unlisten> {
  return listen_shell_event(SHELL_EVENTS.open_files, (event) => {
    const paths = path_list(event.payload);
    if (paths.length > 0) handler(paths);
  });
}

/** This window's label in the desktop runtime ("main", "quick", "win-…"); null elsewhere. */
export function shell_label(): string | null {
  return shell === null ? null : shell.label;
}

/**
 * Shows a system notification, asking for permission first when it is not granted. Any failure
 * (refused, unsupported) means no notification; callers show their own toast regardless.
 */
export async function send_notification(title: string, body: string): Promise<void> {
  try {
    if (shell !== null) {
      const granted =
        (await shell.notification.isPermissionGranted()) ||
        (await shell.notification.requestPermission()) === "granted";
      if (granted) await shell.notification.send({ title, body });
      return;
    }
    if (typeof Notification === "undefined") return;
    if (Notification.permission === "default") await Notification.requestPermission();
    if (Notification.permission === "granted") new Notification(title, { body });
  } catch {
    // No notification, nothing else to do.
  }
}

/** This window's operations in the desktop runtime; null elsewhere. */
export function shell_window(): QuirloShell["window"] | null {
  return shell === null ? null : shell.window;
}

/** The desktop web view (file drops); null outside the desktop runtime. */
export function shell_webview(): QuirloShell["webview"] | null {
  // A transport without drag-and-drop leaves it out.
  return shell !== null && "webview" in shell ? shell.webview : null;
}
