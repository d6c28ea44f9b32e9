// The listings of the folder trees: one load per folder at a time, quiet reloads that keep the
// shown entries, reloads after disk changes (350 ms after the last one) and on window focus.
import { startTransition, useCallback, useEffect, useRef, useState } from "react";
import { useLatest } from "../../components/use-latest";
import { ERROR_TEXT_RULES, error_text } from "../../lib/bridge";
import { list_folder_entries, type FolderEntry } from "../../lib/commands/folders";
import { is_expanded, order_entries, type ExpandedMap, type WorkspaceFolder } from "./folder-model";
import { is_at_or_below, normalise_path, parent_path } from "../../lib/local-paths";

export interface FolderState {
  /** The path the folder was loaded with. */
  path: string;
  /** Null while the first load runs or after a failure. */
  entries: FolderEntry[] | null;
  truncated: boolean;
  error: string | null;
  loading: boolean;
  /** When the last load finished (ms); 0 before. */
  loadedAt: number;
}

export const FS_CHANGED_EVENT = "quirlo:fs-changed";
const CHANGE_DELAY_MS = 350;
const FOCUS_STALE_MS = 5000;
// Larger answers are applied at low priority, so typing elsewhere stays smooth.
const LOW_PRIORITY_ENTRIES = 80;

export function useFolderListings(
  roots: readonly WorkspaceFolder[],
  expanded: ExpandedMap,
  active: boolean,
) {
  const [listings, setListings] = useState<Readonly<Record<string, FolderState>>>({});
  const inFlight = useRef(new Set<string>());
  const listingsRef = useLatest(listings);
  const expandedRef = useLatest(expanded);

  const load = useCallback(async (path: string, quiet = false) => {
    const key = normalise_path(path);
    if (inFlight.current.has(key)) return;
    inFlight.current.add(key);
    setListings((current) => {
      const shown = current[key];
      const entries = quiet ? (shown?.entries ?? null) : null;
      return {
        ...current,
        [key]: {
          path,
          entries,
          truncated: shown?.truncated ?? false,
          error: null,
          loading: true,
          loadedAt: shown?.loadedAt ?? 0,
        },
      };
    });
    try {
      const listing = await list_folder_entries(path);
      const next: FolderState = {
        path,
        entries: order_entries(listing.entries),
        truncated: listing.truncated,
        error: null,
        loading: false,
        loadedAt: Date.now(),
      };
      const apply = () => setListings((current) => ({ ...current, [key]: next }));
      if (listing.entries.length > LOW_PRIORITY_ENTRIES) startTransition(apply);
      else apply();
    } catch (error) {
      const failed: FolderState = {
        path,
        entries: null,
        truncated: false,
        error: error_text(error, ERROR_TEXT_RULES.folder_tree),
        loading: false,
        loadedAt: Date.now(),
      };
      setListings((current) => ({ ...current, [key]: failed }));
    } finally {
      inFlight.current.delete(key);
    }
  }, []);

  const reload = useCallback((path: string) => void load(path, true), [load]);

  // Every expanded folder inside an opened folder is loaded once it is needed.
  useEffect(() => {
    if (!active) return;
    for (const path of Object.keys(expanded)) {
      if (!roots.some((root) => is_at_or_below(path, root.path))) continue;
      const key = normalise_path(path);
      if (listings[key] === undefined && !inFlight.current.has(key)) void load(path);
    }
  }, [active, roots, expanded, listings, load]);

  useEffect(() => {
    if (!active) return;
    const timers = new Map<string, ReturnType<typeof setTimeout>>();
    const on_change = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (!Array.isArray(detail)) return;
      const changed = new Set<string>();
      for (const item of detail) {
        if (typeof item !== "string") continue;
        changed.add(normalise_path(item));
        changed.add(normalise_path(parent_path(item)));
      }
      for (const [key, state] of Object.entries(listingsRef.current)) {
        if (!changed.has(key)) continue;
        clearTimeout(timers.get(key));
        timers.set(
          key,
          setTimeout(() => {
            timers.delete(key);
            void load(state.path, true);
          }, CHANGE_DELAY_MS),
        );
      }
    };
    const on_focus = () => {
      const now = Date.now();
      for (const state of Object.values(listingsRef.current)) {
        if (state.loading || state.loadedAt === 0) continue;
        if (!is_expanded(expandedRef.current, state.path)) continue;
        if (now - state.loadedAt >= FOCUS_STALE_MS) void load(state.path, true);
      }
    };
    window.addEventListener(FS_CHANGED_EVENT, on_change);
    window.addEventListener("focus", on_focus);
    return () => {
      window.removeEventListener(FS_CHANGED_EVENT, on_change);
      window.removeEventListener("focus", on_focus);
      for (const timer of timers.values()) clearTimeout(timer);
    };
  }, [active, load, listingsRef, expandedRef]);

  const folder = useCallback(
    (path: string): FolderState | undefined => listings[normalise_path(path)],
    [listings],
  );

  return { folder, load, reload };
}
