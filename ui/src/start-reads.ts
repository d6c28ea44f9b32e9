// The reads a main window's first paint waits for, asked by a small classic script the build
// writes into the page ahead of its modules and style sheets (preload_interface in
// vite.config.ts), which the parser runs as it reaches it, after the shell global is defined: the
// page list (megabytes in a large workspace) travels while the interface's modules still
// download and compile. The bridge takes the answers from the global this script defines
// (`take_start_read` in lib/bridge.ts). A classic script shares the page's global scope, so the
// whole script is one function call that declares nothing there.
import type { StartReads } from "./lib/shell-global";

interface Invoker {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

((scope: Record<string, unknown>) => {
  // The names lib/shell-global.ts gives (start-reads.test.ts holds them equal): importing them
  // would turn this script into a module waiting for a shared chunk of the bundle.
  const shell = scope.__QUIRLO_SHELL__ as Partial<Invoker> | null | undefined;
  const query = new URLSearchParams(window.location.search);
  // The browser runtime reads its own store; the quick-capture window reads other things.
  if (typeof shell?.invoke !== "function" || query.get("quick") === "1") return;
  const invoke = (command: string, args: Record<string, unknown>) =>
    Promise.resolve().then(() => (shell as Invoker).invoke(command, args));
  const reads: StartReads = new Map();
  // `args` is null when the read was not asked after all.
  const keep = (command: string, args: Promise<Record<string, unknown> | null>) => {
    const answer = args.then((asked) => (asked === null ? null : invoke(command, asked)));
    // A failed read rejects the call that takes it; until then it is not an unhandled one.
    answer.catch(() => undefined);
    const text = args.then((asked) => (asked === null ? null : JSON.stringify(asked)));
    reads.set(command, { args: text, answer });
    return answer;
  };
  const none = Promise.resolve({});
  // Whether the workspace opened at all; the interface waits for it before it mounts.
  void keep("get_start_problem", none);
  const settings = keep("get_settings", none) as Promise<Record<string, unknown> | null>;
  for (const command of ["get_storage_info", "list_style_plugins"]) void keep(command, none);
  // Pages are read only where no start-up password is set; a failed read may hide one, so it
  // reads nothing either (the window asks once it opens).
  const unlocked = settings.then(
    (stored) => {
      const lock = stored?.appLock;
      return lock === undefined || lock === "";
    },
    () => false,
  );
  const when_unlocked = (args: Record<string, unknown>) =>
    unlocked.then((open) => (open ? args : null));
  // The page list takes the longest, asked in rows as lib/page-rows.ts asks it.
  void keep("list_pages", when_unlocked({ form: "rows" }));
  void keep("list_trashed_pages", when_unlocked({}));
  // The page the start opens first, when the address or the last session names it, travels
  // beside the lists (a window for a new page opens none): its first part, as lib/page-parts.ts
  // reads it (FIRST_BLOCKS).
  const requested = query.get("page");
  const page = settings.then(
    (stored) => (requested !== null ? requested : stored?.lastActivePageId),
    () => undefined,
  );
  void keep(
    "get_page_detail",
    Promise.all([page, unlocked]).then(([id, open]) =>
      open && query.get("fresh") !== "1" && typeof id === "string" && id !== ""
        ? { id, limit: 200 }
        : null,
    ),
  );
  Object.defineProperty(scope, "__QUIRLO_START_READS__", { value: reads });
})(window as unknown as Record<string, unknown>);
