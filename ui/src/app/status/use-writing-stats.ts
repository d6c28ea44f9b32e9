// Words written per day for the status bar: typing on a page adds to today's count, which is kept
// in browser storage 1.5 s after the last addition.
import { useCallback, useEffect, useState } from "react";
import { EMPTY_STATS, type EditorStats } from "../../editor/model/stats";
import { local_date_text } from "../../lib/status-text";
import {
  add_words,
  count_growth,
  DAILY_WORDS_KEY,
  read_daily_words,
  type CounterState,
  type DailyWords,
} from "../../lib/writing-stats";

const WRITE_DELAY_MS = 1500;

function read_stored(): DailyWords {
  try {
    return read_daily_words(window.localStorage.getItem(DAILY_WORDS_KEY));
  } catch {
    return {};
  }
}

export function useDailyWords(pageKey: string | null, words: number): DailyWords {
  const [daily, setDaily] = useState<DailyWords>(read_stored);
  const [last, setLast] = useState<CounterState | null>(null);
  const [changed, setChanged] = useState(false);

  if (last === null || last.key !== pageKey || last.words !== words) {
    const { added, next } = count_growth(last, pageKey, words);
    setLast(next);
    if (added > 0) {
      setDaily(add_words(daily, local_date_text(new Date()), added));
      setChanged(true);
    }
  }

  useEffect(() => {
    if (!changed) return;
    const timer = setTimeout(() => {
      try {
        window.localStorage.setItem(DAILY_WORDS_KEY, JSON.stringify(daily));
      } catch {
        // Storage may be full or disabled; the counts stay for this session.
      }
    }, WRITE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [daily, changed]);

  return daily;
}

/**
 * The counts the editor last reported for `pageKey` (empty for another page) and today's words;
 * words written are counted against the page they came from.
 */
export function useEditorStats(pageKey: string | null) {
  const [reported, setReported] = useState<{ pageId: string; stats: EditorStats } | null>(null);
  const on_stats = useCallback(
    (pageId: string, next: EditorStats) => setReported({ pageId, stats: next }),
    [],
  );
  const stats = reported?.pageId === pageKey ? reported.stats : EMPTY_STATS;
  const daily = useDailyWords(reported?.pageId ?? null, reported?.stats.words ?? 0);
  return { stats, daily, on_stats };
}
