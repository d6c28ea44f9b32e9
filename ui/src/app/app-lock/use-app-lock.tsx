// The start-up password in a window: the lock state, lock now (reaching every window), the idle
// lock and the lock screen over an inert window.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { emit_shell_event, listen_shell_event } from "../../lib/bridge";
import {
  APP_LOCK_EVENT,
  APP_LOCK_IDLE_SETTING,
  APP_LOCK_SETTING,
  IDLE_CHECK_MS,
  idle_lock_due,
  idle_minutes,
  parse_app_lock,
  type AppLockVerifier,
} from "../../lib/app-lock";
import { get_settings } from "../../lib/commands/workspace";
import { failure_text } from "../toast";
import { LockScreen, LockUnreadable } from "./lock-screen";

export type AppLockState = "checking" | "locked" | "open";

export const LOCK_NOW_TOAST =
  "已重新锁上所有加密笔记。在 设置 → 隐私与安全 设置启动密码后可以锁住整个窗口";

const ACTIVITY_EVENTS = ["pointerdown", "pointermove", "keydown", "wheel", "touchstart"] as const;

function ignore(): void {}

/** Browser tabs of one workspace share no shell; a channel reaches them instead. */
function lock_channel(): BroadcastChannel | null {
  return typeof BroadcastChannel === "undefined" ? null : new BroadcastChannel(APP_LOCK_EVENT);
}

/** A promise and the call that settles it: the window's first opening. */
function opening(): { promise: Promise<void>; open: () => void } {
  let open = ignore;
  const promise = new Promise<void>((resolve) => (open = resolve));
  return { promise, open };
}

export function useAppLock(
  relockPages: () => Promise<void>,
  showToast: (text: string, ms?: number) => void,
) {
  const [state, setState] = useState<AppLockState>("checking");
  const [record, setRecord] = useState<AppLockVerifier | null>(null);
  const [idle, setIdle] = useState<string | undefined>(undefined);
  // Why the lock setting could not be read: the window stays locked until a read succeeds.
  const [unreadable, setUnreadable] = useState<string | null>(null);
  const [opened] = useState(opening);
  const channel = useRef<BroadcastChannel | null>(null);
  // Counts unlocks here: a lock from another window that was still reading the settings when the
  // user unlocked this one is over, and must not lock it again.
  const unlocks = useRef(0);

  // Every update of one read lands together: no render sees the new record with the old state.
  const read_settings = useCallback(
    (then: (found: AppLockVerifier | null) => void, failed: (reason: string) => void) =>
      get_settings().then(
        (settings) => {
          const found = parse_app_lock(settings[APP_LOCK_SETTING]);
          setRecord(found);
          setIdle(settings[APP_LOCK_IDLE_SETTING]);
          setUnreadable(null);
          then(found);
        },
        (failure: unknown) => failed(failure_text(failure)),
      ),
    [],
  );
  const stay_locked = useCallback((reason: string) => {
    setUnreadable(reason);
    setState("locked");
  }, []);

  // The start, and each retry after a failed read: a failure keeps the window locked.
  const decide = useCallback(
    (mounted: () => boolean) =>
      read_settings(
        (found) => mounted() && setState(found === null ? "open" : "locked"),
        (reason) => mounted() && stay_locked(reason),
      ),
    [read_settings, stay_locked],
  );

  useEffect(() => {
    let mounted = true;
    void decide(() => mounted);
    return () => {
      mounted = false;
    };
  }, [decide]);

  // Another window locked: lock here too when a password is (still) set.
  useEffect(() => {
    const on_lock = () => {
      const seen = unlocks.current;
      void read_settings(
        (found) => found !== null && unlocks.current === seen && setState("locked"),
        (reason) => unlocks.current === seen && stay_locked(reason),
      );
    };
    channel.current = lock_channel();
    channel.current?.addEventListener("message", on_lock);
    const unlisten = listen_shell_event(APP_LOCK_EVENT, on_lock);
    return () => {
      channel.current?.close();
      channel.current = null;
      void unlisten.then((stop) => stop(), ignore);
    };
  }, [read_settings, stay_locked]);

  const lock_now = useCallback(() => {
    void relockPages()
      .catch(ignore)
      .then(() => {
        if (record === null) {
          showToast(LOCK_NOW_TOAST, 4200);
          return;
        }
        setState("locked");
        channel.current?.postMessage("lock");
        void emit_shell_event(APP_LOCK_EVENT).catch(ignore);
      });
  }, [record, relockPages, showToast]);

  const minutes = idle_minutes(idle);
  useEffect(() => {
    if (record === null || minutes === null || state !== "open") return;
    let last = Date.now();
    const on_activity = () => {
      last = Date.now();
    };
    const options = { capture: true, passive: true };
    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, on_activity, options);
    const timer = setInterval(() => {
      if (idle_lock_due(Date.now(), last, minutes)) lock_now();
    }, IDLE_CHECK_MS);
    return () => {
      clearInterval(timer);
      for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, on_activity, options);
    };
  }, [record, minutes, state, lock_now]);

  const shown =
    state === "checking" || (state === "locked" && (record !== null || unreadable !== null));
  // What the window reads of the workspace waits for this (the start's lists and first page).
  useEffect(() => {
    if (state === "open") opened.open();
  }, [state, opened]);
  // The window beneath the lock takes no focus, clicks or keys, from the commit that shows the
  // lock on. The lock screen's own field has taken the focus just before (a child's layout
  // effect runs first) and keeps it.
  useLayoutEffect(() => {
    const shell = document.querySelector(".nb-app-shell");
    shell?.toggleAttribute("inert", shown);
    const focused = document.activeElement;
    if (shown && focused instanceof HTMLElement && focused.closest(".nb-app-lock") === null) {
      focused.blur();
    }
  }, [shown]);

  let layer: React.ReactNode = null;
  if (state === "checking") {
    layer = <div className="nb-app-lock nb-app-lock-checking" aria-hidden="true" />;
  } else if (shown && unreadable !== null) {
    layer = <LockUnreadable reason={unreadable} onRetry={() => void decide(() => true)} />;
  } else if (shown && record !== null) {
    const unlocked = () => {
      unlocks.current += 1;
      setState("open");
    };
    layer = <LockScreen record={record} onUnlocked={unlocked} />;
  }

  return {
    state: shown ? state : ("open" as AppLockState),
    record,
    idle: idle ?? "",
    setRecord,
    setIdle,
    lock_now,
    /** Settles once the window first opens (no password, or the right one was given). */
    opened: opened.promise,
    layer: layer === null ? null : createPortal(layer, document.body),
  };
}

export type AppLock = ReturnType<typeof useAppLock>;
