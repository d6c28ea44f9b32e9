// One toast at a time: a new text replaces the shown one and restarts its timer.
import { useCallback, useEffect, useRef, useState } from "react";

export const TOAST_MS = 2800;

export type ShowToast = (text: string, durationMs?: number) => void;

export function useToast(): { text: string | null; show: ShowToast } {
  const [text, setText] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const show = useCallback<ShowToast>((next, durationMs = TOAST_MS) => {
    if (timer.current !== null) clearTimeout(timer.current);
    setText(next);
    timer.current = setTimeout(() => {
      timer.current = null;
      setText(null);
    }, durationMs);
  }, []);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  return { text, show };
}

export function Toast({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <div className="nb-toast" role="status" aria-live="polite">
      {text}
    </div>
  );
}

/** The message of a failure: the error's message, or the rejected value's text. */
export function failure_text(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
