// Window-level behaviour of the root: workspace shortcuts, the refresh after changes made
// elsewhere, flushing on close, window events and the window title.
import { useEffect, useLayoutEffect, useRef } from "react";
import {
  listen_fs_changed,
  listen_open_files,
  listen_shell_event,
  SHELL_EVENTS,
  shell_window,
} from "../lib/bridge";
import { send_window_event, WORKSPACE_CHANGED_EVENT } from "../lib/window-events";
import { FS_CHANGED_EVENT } from "./sidebar/use-folder-listings";
import type { KeyInput } from "../lib/shortcuts/combination";
import { hold_keys, release_keys } from "../lib/shortcuts/held-keys";
import { TypedText } from "../lib/shortcuts/typed-text";
import type { Keymap } from "../lib/shortcuts/types";
import { field_led_to, workspace_action, type WorkspaceAction } from "./workspace-shortcuts";
import { useLatest } from "../components/use-latest";
import { top_dialog } from "../components/modal";

const REFRESH_GAP_MS = 1500;
const CLOSE_FLUSH_LIMIT_MS = 2500;

/** An action may answer a promise of its work (the new page made and opened). */
export type ShortcutHandlers = Partial<Record<WorkspaceAction, () => unknown>>;

/**
 * Whether the window answers shortcuts: "wait" while it starts (presses are held and answered
 * once it opens), "open", or "closed" while locked (presses are dropped, held ones too).
 */
export type ShortcutState = "wait" | "open" | "closed";

interface RootListenerOptions {
  keymap: Keymap;
  handlers: ShortcutHandlers;
  shortcuts: ShortcutState;
  hasPending: () => boolean;
  flush: () => Promise<void>;
  refreshAfterChanges: () => void;
  openPage: (pageId: string, blockId: string | null) => Promise<void>;
  showToast: (text: string, durationMs?: number) => void;
  /** The tray menu's "today" entry. */
  openDailyNote: () => void;
  /** A file handed over by a second launch or the system. */
  openFile: (path: string) => void;
  title: string;
}

interface Answer {
  action: WorkspaceAction;
  handler: () => unknown;
}

function answer_for(
  input: KeyInput,
  options: Pick<RootListenerOptions, "keymap" | "handlers">,
): Answer | null {
  const action = workspace_action(input, options.keymap);
  const handler = action === null ? undefined : options.handlers[action];
  return action === null || handler === undefined ? null : { action, handler };
}

/**
 * An open dialog keeps the shortcuts from acting behind it: only the one that toggles it (it
 * names it) and locking the window go through.
 */
function behind_dialog(action: WorkspaceAction): boolean {
  const dialog = top_dialog();
  return dialog !== null && action !== "app.lockNow" && dialog.dataset.shortcut !== action;
}

/** Runs the action; what is typed meanwhile goes on to the field it leads to, when it does. */
function run_answer({ action, handler }: Answer, typed: TypedText | null): void {
  const leads = field_led_to(action, document);
  if (leads === null) {
    typed?.drop();
    handler();
    return;
  }
  const catching = typed ?? new TypedText(document);
  catching.pass_on(leads, Promise.resolve(handler()));
}

export function useRootListeners(options: RootListenerOptions) {
  const latest = useLatest(options);
  const lastRefresh = useRef(0);
  // Whether presses are answered as they come: only once the held ones have been, or a press
  // between the window's opening render and their release was answered twice (a shortcut that
  // toggles, as the palette's, undid itself).
  const answering = useRef(false);

  useEffect(() => {
    const on_key = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !answering.current) return;
      if (latest.current.shortcuts !== "open") return;
      const answer = answer_for(event, latest.current);
      if (answer === null) return;
      event.preventDefault();
      if (!behind_dialog(answer.action)) run_answer(answer, null);
    };
    window.addEventListener("keydown", on_key);
    return () => window.removeEventListener("keydown", on_key);
  }, [latest]);

  const { shortcuts } = options;
  // At the commit, not after the paint: the window shown unlocked must answer a press at once.
  useLayoutEffect(() => {
    answering.current = shortcuts === "open";
    if (shortcuts === "wait") {
      hold_keys();
      return;
    }
    const { keys, typed } = release_keys(window);
    const answers =
      shortcuts === "open" ? keys.map((input) => answer_for(input, latest.current)) : [];
    let last = answers.length - 1;
    while (last >= 0 && answers[last] === null) last -= 1;
    // What was typed after them goes on with the last one answered.
    answers.forEach((answer, index) => answer && run_answer(answer, index === last ? typed : null));
    if (last < 0) typed?.drop();
  }, [shortcuts, latest]);

  useEffect(() => {
    const on_focus = () => {
      const now = Date.now();
      if (now - lastRefresh.current < REFRESH_GAP_MS) return;
      lastRefresh.current = now;
      latest.current.refreshAfterChanges();
    };
    const on_unload = (event: BeforeUnloadEvent) => {
      if (!latest.current.hasPending()) return;
      void latest.current.flush();
      event.preventDefault();
      event.returnValue = "";
    };
    const on_workspace_changed = () => latest.current.refreshAfterChanges();
    const on_toast = (event: Event) => {
      const text = (event as CustomEvent<unknown>).detail;
      if (typeof text === "string" && text !== "") latest.current.showToast(text, 4000);
    };
    const on_open_page = (event: Event) => {
      const detail = (event as CustomEvent<{ pageId?: unknown; blockId?: unknown }>).detail;
      if (typeof detail?.pageId !== "string") return;
      const blockId = typeof detail.blockId === "string" ? detail.blockId : null;
      latest.current
        .openPage(detail.pageId, blockId)
        .catch(() => latest.current.showToast("找不到原文所在页面"));
    };
    window.addEventListener("focus", on_focus);
    window.addEventListener("beforeunload", on_unload);
    window.addEventListener("quirlo:toast", on_toast);
    window.addEventListener("quirlo:open-page", on_open_page);
    window.addEventListener(WORKSPACE_CHANGED_EVENT, on_workspace_changed);
    return () => {
      window.removeEventListener(WORKSPACE_CHANGED_EVENT, on_workspace_changed);
      window.removeEventListener("focus", on_focus);
      window.removeEventListener("beforeunload", on_unload);
      window.removeEventListener("quirlo:toast", on_toast);
      window.removeEventListener("quirlo:open-page", on_open_page);
    };
  }, [latest]);

  // The desktop close request waits for pending saves, at most 2.5 s and only the first time.
  useEffect(() => {
    const shell = shell_window();
    if (shell === null) return;
    let flushed = false;
    return shell.onCloseRequested(async () => {
      if (flushed || !latest.current.hasPending()) return;
      flushed = true;
      await Promise.race([
        latest.current.flush(),
        new Promise((resolve) => setTimeout(resolve, CLOSE_FLUSH_LIMIT_MS)),
      ]);
    });
  }, [latest]);

  useEffect(() => {
    const stops: (() => void)[] = [];
    let mounted = true;
    const keep = (registration: Promise<() => void>) => {
      registration.then(
        (stop) => {
          if (mounted) stops.push(stop);
          else stop();
        },
        () => {},
      );
    };
    keep(
      listen_shell_event(SHELL_EVENTS.quick_capture_saved, () =>
        latest.current.refreshAfterChanges(),
      ),
    );
    keep(listen_shell_event(SHELL_EVENTS.tray_daily_note, () => latest.current.openDailyNote()));
    keep(
      listen_open_files((paths) => {
        const last = paths.at(-1);
        if (last !== undefined) latest.current.openFile(last);
      }),
    );
    // Disk changes reach the folder trees (and other panels) as a window event.
    keep(listen_fs_changed((paths) => send_window_event(FS_CHANGED_EVENT, paths)));
    return () => {
      mounted = false;
      for (const stop of stops.splice(0)) stop();
    };
  }, [latest]);

  const shownTitle = useRef<string | null>(null);
  useEffect(() => {
    if (shownTitle.current === options.title) return;
    shownTitle.current = options.title;
    document.title = options.title;
    shell_window()
      ?.setTitle(options.title)
      .catch(() => {});
  }, [options.title]);
}
