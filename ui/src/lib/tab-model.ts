// The main area's tabs. Each tab shows a page, a file or nothing; opening something in the main
// area shows it in the active tab. The model is plain data changed by pure functions, so the
// application root can keep it in state and store it as the setting `openTabs`.

import { is_at_or_below, moved_path } from "./local-paths";

export type TabRef = { kind: "page"; id: string } | { kind: "file"; path: string } | null;

export interface Tab {
  key: string;
  ref: TabRef;
}

export interface TabState {
  tabs: Tab[];
  active: string;
  nextKey: number;
}

export function initial_tabs(refs: readonly TabRef[] = [null], activeIndex = 0): TabState {
  const list = refs.length > 0 ? refs : [null];
  const tabs = list.map((ref, index) => ({ key: `tab-${index + 1}`, ref }));
  const active = tabs[Math.min(Math.max(activeIndex, 0), tabs.length - 1)]?.key ?? "tab-1";
  return { tabs, active, nextKey: tabs.length + 1 };
}

export function same_ref(a: TabRef, b: TabRef): boolean {
  if (a === null || b === null) return a === b;
  if (a.kind === "page" && b.kind === "page") return a.id === b.id;
  if (a.kind === "file" && b.kind === "file") return a.path === b.path;
  return false;
}

export function active_tab(state: TabState): Tab | undefined {
  return state.tabs.find((tab) => tab.key === state.active);
}

/** What the main area now shows becomes the active tab's content. */
export function show_in_active(state: TabState, ref: TabRef): TabState {
  if (same_ref(active_tab(state)?.ref ?? null, ref)) return state;
  return {
    ...state,
    tabs: state.tabs.map((tab) => (tab.key === state.active ? { ...tab, ref } : tab)),
  };
}

/** A new tab right of the active one, made active. */
export function open_tab(state: TabState, ref: TabRef): TabState {
  const tab = { key: `tab-${state.nextKey}`, ref };
  const at = state.tabs.findIndex((candidate) => candidate.key === state.active) + 1;
  const tabs = [...state.tabs.slice(0, at), tab, ...state.tabs.slice(at)];
  return { tabs, active: tab.key, nextKey: state.nextKey + 1 };
}

export function activate_tab(state: TabState, key: string): TabState {
  return state.tabs.some((tab) => tab.key === key) ? { ...state, active: key } : state;
}

/**
 * Closes tabs. When the active one goes, its right neighbour (else its left one) becomes active;
 * closing every tab leaves one empty tab.
 */
export function close_tabs(state: TabState, keys: readonly string[]): TabState {
  const closing = new Set(keys);
  const tabs = state.tabs.filter((tab) => !closing.has(tab.key));
  if (tabs.length === 0) {
    const empty = { key: `tab-${state.nextKey}`, ref: null };
    return { tabs: [empty], active: empty.key, nextKey: state.nextKey + 1 };
  }
  if (!closing.has(state.active)) return { ...state, tabs };
  const index = state.tabs.findIndex((tab) => tab.key === state.active);
  const right = state.tabs.slice(index + 1).find((tab) => !closing.has(tab.key));
  const left = state.tabs
    .slice(0, index)
    .reverse()
    .find((tab) => !closing.has(tab.key));
  return { ...state, tabs, active: (right ?? left ?? tabs[0])?.key ?? state.active };
}

export function close_other_tabs(state: TabState, key: string): TabState {
  return close_tabs(
    activate_tab(state, key),
    state.tabs.filter((tab) => tab.key !== key).map((tab) => tab.key),
  );
}

export function close_tabs_right(state: TabState, key: string): TabState {
  const index = state.tabs.findIndex((tab) => tab.key === key);
  return close_tabs(
    state,
    state.tabs.slice(index + 1).map((tab) => tab.key),
  );
}

/** The active tab moves by `step` places, wrapping around. */
export function cycle_tab(state: TabState, step: number): TabState {
  const count = state.tabs.length;
  const index = state.tabs.findIndex((tab) => tab.key === state.active);
  const next = state.tabs[(((index + step) % count) + count) % count];
  return next === undefined ? state : { ...state, active: next.key };
}

/** Moves tab `moved` onto the place of tab `target`. */
export function move_tab(state: TabState, moved: string, target: string): TabState {
  const from = state.tabs.findIndex((tab) => tab.key === moved);
  const to = state.tabs.findIndex((tab) => tab.key === target);
  if (from < 0 || to < 0 || from === to) return state;
  const tabs = [...state.tabs];
  const [tab] = tabs.splice(from, 1);
  if (tab !== undefined) tabs.splice(to, 0, tab);
  return { ...state, tabs };
}

/** File tabs at or below `from` follow it to `to` (a folder or file renamed or moved). */
export function rename_file_tabs(state: TabState, from: string, to: string): TabState {
  let changed = false;
  const tabs = state.tabs.map((tab) => {
    if (tab.ref?.kind !== "file") return tab;
    const path = moved_path(tab.ref.path, from, to);
    if (path === null || path === tab.ref.path) return tab;
    changed = true;
    return { ...tab, ref: { kind: "file" as const, path } };
  });
  return changed ? { ...state, tabs } : state;
}

/** File tabs at or below a removed path are closed. */
export function drop_file_tabs(state: TabState, removed: string): TabState {
  const gone = state.tabs
    .filter((tab) => tab.ref?.kind === "file" && is_at_or_below(tab.ref.path, removed))
    .map((tab) => tab.key);
  return gone.length === 0 ? state : close_tabs(state, gone);
}

/** Tabs of pages that are no longer listed are dropped. */
export function drop_missing_pages(state: TabState, pageIds: ReadonlySet<string>): TabState {
  const missing = state.tabs
    .filter((tab) => tab.ref?.kind === "page" && !pageIds.has(tab.ref.id))
    .map((tab) => tab.key);
  return missing.length === 0 ? state : close_tabs(state, missing);
}

interface StoredTabs {
  tabs: TabRef[];
  active: number;
}

export function tabs_to_setting(state: TabState): string {
  const stored: StoredTabs = {
    tabs: state.tabs.map((tab) => tab.ref),
    active: Math.max(
      0,
      state.tabs.findIndex((tab) => tab.key === state.active),
    ),
  };
  return JSON.stringify(stored);
}

function read_ref(value: unknown): TabRef | undefined {
  if (value === null) return null;
  if (typeof value !== "object" || value === undefined) return undefined;
  const record = value as Record<string, unknown>;
  if (record.kind === "page" && typeof record.id === "string")
    return { kind: "page", id: record.id };
  if (record.kind === "file" && typeof record.path === "string") {
    return { kind: "file", path: record.path };
  }
  return undefined;
}

/** The stored tabs, or null when the value does not parse; unreadable entries are skipped. */
export function tabs_from_setting(text: string | undefined): TabState | null {
  if (text === undefined) return null;
  try {
    const parsed = JSON.parse(text) as Partial<StoredTabs> | null;
    if (parsed === null || !Array.isArray(parsed.tabs)) return null;
    const refs = parsed.tabs.map(read_ref).filter((ref): ref is TabRef => ref !== undefined);
    const active = typeof parsed.active === "number" ? parsed.active : 0;
    return initial_tabs(refs, active);
  } catch {
    return null;
  }
}
