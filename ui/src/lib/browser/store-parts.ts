// Reading the stored workspace document in parts. The window's start needs only the page list and
// the settings, while the blocks, links and database rows make up nearly all of the megabytes:
// those are parsed the first time anything reads them, once the tree is on screen.
import type { BrowserWorkspaceStore } from "./store-document";
import { is_record } from "./local-store";

const DEFERRED = ["blocks", "pageLinks", "dbMeta", "dbColumns", "dbRows"] as const;
type DeferredMembers = Pick<BrowserWorkspaceStore, (typeof DEFERRED)[number]>;

// A string holds a quote only escaped, so these stand only before a member's name. A cut before a
// member of a nested value leaves its brackets unbalanced, so that part fails to parse.
const PAGES_FIRST = '{"pages":';
const BLOCKS_MEMBER = ',"blocks":';
const SETTINGS_MEMBER = ',"settings":';

// Tasks to run the moment a store's deferred members are parsed, before anything can change them.
const waiting = new WeakMap<BrowserWorkspaceStore, (() => void)[]>();

/** The members after the pages, each its default when missing or of the wrong kind. */
export function deferred_members(value: Record<string, unknown>): DeferredMembers {
  const list = <T>(key: string): T[] => (Array.isArray(value[key]) ? (value[key] as T[]) : []);
  return {
    blocks: list("blocks"),
    pageLinks: list("pageLinks"),
    dbMeta: is_record(value.dbMeta) ? (value.dbMeta as DeferredMembers["dbMeta"]) : {},
    dbColumns: list("dbColumns"),
    dbRows: list("dbRows"),
  };
}

function parse_record(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return is_record(value) ? value : null;
  } catch {
    return null;
  }
}

function only_member(value: Record<string, unknown> | null, name: string): unknown {
  if (value === null) return undefined;
  const names = Object.keys(value);
  return names.length === 1 && names[0] === name ? value[name] : undefined;
}

/**
 * A document laid out as the store writes it (the pages first, then the blocks, the settings
 * last), with everything between the pages and the settings parsed on first use. When that part
 * turns out not to be JSON it reads as empty and `on_unreadable` runs. Null for any other layout,
 * which the caller parses whole.
 */
export function parse_in_parts(
  text: string,
  on_unreadable: () => void,
): BrowserWorkspaceStore | null {
  if (!text.startsWith(PAGES_FIRST)) return null;
  const middle = text.indexOf(BLOCKS_MEMBER);
  const end = text.lastIndexOf(SETTINGS_MEMBER);
  if (middle < 0 || end < middle) return null;
  const pages = only_member(parse_record(`${text.slice(0, middle)}}`), "pages");
  const settings = only_member(parse_record(`{${text.slice(end + 1)}`), "settings");
  if (!Array.isArray(pages) || !is_record(settings)) return null;

  let rest: string | null = `{${text.slice(middle + 1, end)}}`;
  let members: DeferredMembers | null = null;
  const store = { pages: pages as BrowserWorkspaceStore["pages"] } as BrowserWorkspaceStore;
  const parsed = (): DeferredMembers => {
    if (members !== null) return members;
    const value = parse_record(rest ?? "");
    rest = null;
    members = deferred_members(value ?? {});
    if (value === null) on_unreadable();
    const tasks = waiting.get(store) ?? [];
    waiting.delete(store);
    tasks.forEach((task) => task());
    return members;
  };
  // Members keep the written order, so the document is written back in the same layout.
  for (const name of DEFERRED) {
    Object.defineProperty(store, name, {
      enumerable: true,
      configurable: true,
      get: () => parsed()[name],
      set: (value: unknown) => {
        (parsed() as Record<string, unknown>)[name] = value;
      },
    });
  }
  store.settings = settings as Record<string, string>;
  waiting.set(store, []);
  return store;
}

/** Runs `task` once the deferred members of `store` are parsed; at once when they already are. */
export function when_members_parsed(store: BrowserWorkspaceStore, task: () => void): void {
  const tasks = waiting.get(store);
  if (tasks === undefined) task();
  else tasks.push(task);
}
