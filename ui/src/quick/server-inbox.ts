// Notes captured on other devices wait in the sync server's inbox; the main window pulls them
// into the inbox page a while after start, every five minutes and when it gains focus.
import { useEffect } from "react";
import { is_desktop_shell, shell_label } from "../lib/bridge";
import { server_inbox_ack, server_inbox_pull, type ServerInboxItem } from "../lib/commands/capture";
import { useLatest } from "../components/use-latest";
import { append_to_inbox } from "./inbox";

export const FIRST_PULL_MS = 8_000;
export const PULL_EVERY_MS = 300_000;
export const FOCUS_GAP_MS = 60_000;
const TOAST_MS = 4_000;

export interface InboxPullSteps {
  pull: () => Promise<ServerInboxItem[]>;
  append: (text: string) => Promise<unknown>;
  ack: (ids: string[]) => Promise<unknown>;
  refresh: () => void;
  showToast: (text: string, durationMs: number) => void;
}

/**
 * One pull: every item appended in order, then all acknowledged. Any failure ends it quietly;
 * what was not acknowledged comes again next time.
 */
export async function pull_server_inbox(steps: InboxPullSteps): Promise<void> {
  try {
    const items = await steps.pull();
    if (!Array.isArray(items) || items.length === 0) return;
    for (const item of items) await steps.append(item.text);
    await steps.ack(items.map((item) => item.id));
    steps.refresh();
    steps.showToast(`手机上记的 ${items.length} 条内容已放进「收件箱」`, TOAST_MS);
  } catch {
    // Quiet by design: the server may be unset or unreachable.
  }
}

/** Runs `pull` on the schedule; never two at once, and a focus pull at most once a minute. */
export function schedule_pulls(pull: () => Promise<void>, target: EventTarget): () => void {
  let running = false;
  let lastStart = -Infinity;
  const run = () => {
    if (running) return;
    running = true;
    lastStart = Date.now();
    void pull().finally(() => {
      running = false;
    });
  };
  const first = setTimeout(run, FIRST_PULL_MS);
  const every = setInterval(run, PULL_EVERY_MS);
  const on_focus = () => {
    if (Date.now() - lastStart >= FOCUS_GAP_MS) run();
  };
  target.addEventListener("focus", on_focus);
  return () => {
    clearTimeout(first);
    clearInterval(every);
    target.removeEventListener("focus", on_focus);
  };
}

export function useServerInboxPull(
  refresh: () => void,
  showToast: (text: string, durationMs: number) => void,
): void {
  const latest = useLatest({ refresh, showToast });
  useEffect(() => {
    if (!is_desktop_shell() || shell_label() !== "main") return;
    return schedule_pulls(
      () =>
        pull_server_inbox({
          pull: server_inbox_pull,
          append: append_to_inbox,
          ack: server_inbox_ack,
          refresh: () => latest.current.refresh(),
          showToast: (text, durationMs) => latest.current.showToast(text, durationMs),
        }),
      window,
    );
  }, [latest]);
}
