// Recently visited pages (setting "recentPageIds"), most recent first.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { get_settings, set_setting } from "../../lib/commands/workspace";
import { pages_by_id } from "../../lib/page-tree";
import type { Page } from "../../lib/types";

const RECENT_SETTING = "recentPageIds";
const KEPT = 15;
const SHOWN = 8;

function ignore(): void {}

function read_ids(text: string | undefined): string[] {
  try {
    const value: unknown = JSON.parse(text ?? "[]");
    return Array.isArray(value) ? value.filter((id): id is string => typeof id === "string") : [];
  } catch {
    return [];
  }
}

export function useRecentPages(pages: readonly Page[], activePageId: string | null) {
  const [ids, setIds] = useState<string[] | null>(null);
  const idsRef = useRef<string[] | null>(null);

  const store = useCallback((next: string[]) => {
    idsRef.current = next;
    setIds(next);
    set_setting(RECENT_SETTING, JSON.stringify(next)).catch(ignore);
  }, []);

  useEffect(() => {
    let mounted = true;
    get_settings().then(
      (settings) => {
        if (!mounted) return;
        idsRef.current = read_ids(settings[RECENT_SETTING]);
        setIds(idsRef.current);
      },
      () => {
        if (!mounted) return;
        idsRef.current = [];
        setIds([]);
      },
    );
    return () => {
      mounted = false;
    };
  }, []);

  // Counted only after the stored list was read, so the first page does not overwrite it.
  const loaded = ids !== null;
  useEffect(() => {
    const current = idsRef.current;
    if (!loaded || current === null || activePageId === null || current[0] === activePageId) return;
    store([activePageId, ...current.filter((id) => id !== activePageId)].slice(0, KEPT));
  }, [loaded, activePageId, store]);

  const recentPages = useMemo(() => {
    const byId = pages_by_id(pages);
    return (ids ?? [])
      .map((id) => byId.get(id))
      .filter((page): page is Page => page !== undefined)
      .slice(0, SHOWN);
  }, [ids, pages]);

  return { recentPages, clearRecent: useCallback(() => store([]), [store]) };
}
