// The note lock: a per-page guard against accidental edits (not encryption). The locked page ids
// live in the setting "lockedPages", read once at mount.
import { useCallback, useEffect, useState } from "react";
import { get_settings, set_setting } from "../../lib/commands/workspace";
import { failure_text } from "../toast";

export const LOCKED_PAGES_SETTING = "lockedPages";

export interface NoteLock {
  is_locked: (pageId: string) => boolean;
  toggle: (pageId: string) => void;
}

/** The ids of a stored JSON list; anything else reads as no locked pages. */
export function read_locked_pages(value: string | undefined): string[] {
  try {
    const parsed: unknown = JSON.parse(value ?? "[]");
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((item): item is string => typeof item === "string");
  } catch {
    return [];
  }
}

export function useNoteLock(showToast: (text: string) => void): NoteLock {
  const [locked, setLocked] = useState<readonly string[]>([]);

  useEffect(() => {
    let mounted = true;
    get_settings().then(
      (settings) => mounted && setLocked(read_locked_pages(settings[LOCKED_PAGES_SETTING])),
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, []);

  const is_locked = useCallback((pageId: string) => locked.includes(pageId), [locked]);

  // The page is guarded at once; the toast waits for the stored list, and a list that could not
  // be written puts the page back as it was and says so, instead of a lock the next start drops.
  const toggle = useCallback(
    (pageId: string) => {
      const locking = !locked.includes(pageId);
      const next = locking ? [...locked, pageId] : locked.filter((id) => id !== pageId);
      setLocked(next);
      set_setting(LOCKED_PAGES_SETTING, JSON.stringify(next)).then(
        () => showToast(locking ? "已锁定此页，防止误改" : "已解锁，可以编辑了"),
        (error: unknown) => {
          setLocked((now) => {
            const without = now.filter((id) => id !== pageId);
            return locking ? without : [...without, pageId];
          });
          const reason = failure_text(error);
          showToast(locking ? `无法锁定此页：${reason}` : `无法解锁此页：${reason}`);
        },
      );
    },
    [locked, showToast],
  );

  return { is_locked, toggle };
}
