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
  // Asked in this order; the page list takes the longest, asked in rows as lib/page-rows.ts
  // asks it.
  const none = Promise.resolve({});
  // Whether the workspace opened at all; the interface waits for it before it mounts.
  void keep("get_start_problem", none);
  void keep("list_pages", Promise.resolve({ form: "rows" }));
  const settings = keep("get_settings", none) as Promise<Record<string, unknown> | null>;
  for (const command of ["list_trashed_pages", "get_storage_info", "list_style_plugins"])
    void keep(command, none);
  // The page the start opens first, when the address or the last session names it, travels
  // beside the lists (a window for a new page opens none).
  const requested = query.get("page");
  const last = settings.then(
    (stored) => stored?.lastActivePageId,
    () => undefined,
  );
  const page = requested !== null ? Promise.resolve(requested) : last;
  void keep(
    "get_page_detail",
    page.then((id) =>
      query.get("fresh") !== "1" && typeof id === "string" && id !== "" ? { id } : null,
    ),
  );
  Object.defineProperty(scope, "__QUIRLO_START_READS__", { value: reads });
})(window as unknown as Record<string, unknown>);
