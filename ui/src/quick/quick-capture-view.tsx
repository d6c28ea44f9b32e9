// The small window of the global shortcut and the tray: one field whose text goes to the inbox.
import { useCallback, useEffect, useRef, useState } from "react";
import { emit_shell_event, listen_shell_event, SHELL_EVENTS, shell_window } from "../lib/bridge";
import { drag_window } from "../app/window-drag";
import { quick_capture_hide } from "../lib/commands/capture";
import { apply_theme } from "../lib/theme";
import { append_to_inbox } from "./inbox";
import "./quick-capture.css";

const FOCUS_DELAY_MS = 30;
const SAVED_SHOWN_MS = 650;
const FULL_WIDTH_SPACE = "\u3000";

type Status = "idle" | "saving" | "saved" | "error";

function hide(): void {
  quick_capture_hide().catch(() => {});
}

// The window follows the system's colour scheme, not the workspace theme.
function useSystemTheme(): void {
  useEffect(() => {
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    const follow = () => apply_theme(document.documentElement, query.matches ? "dark" : "light");
    follow();
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, []);
}

export function QuickCaptureView() {
  const [text, setText] = useState("");
  const [status, setStatus] = useState<Status>("idle");
  const [error, setError] = useState("");
  const fieldRef = useRef<HTMLTextAreaElement>(null);
  const saving = useRef(false);
  useSystemTheme();

  // `then` runs once the field has the focus; the timer is answered so it can be cleared.
  const focus_soon = useCallback((then?: () => void) => {
    return setTimeout(() => {
      fieldRef.current?.focus();
      then?.();
    }, FOCUS_DELAY_MS);
  }, []);

  useEffect(() => {
    document.body.classList.add("is-quick-window");
    // The keys the shell held while this page loaded go into the field once it has the focus.
    const first_focus = focus_soon(
      () =>
        void shell_window()
          ?.keysReady()
          .catch(() => {}),
    );
    const on_focus = () => focus_soon();
    window.addEventListener("focus", on_focus);
    const stopFocus = shell_window()?.onFocusChanged((focused) => focused && focus_soon());
    let stopShow: (() => void) | null = null;
    let mounted = true;
    listen_shell_event(SHELL_EVENTS.quick_capture_show, () => {
      setStatus("idle");
      focus_soon();
    }).then(
      (stop) => (mounted ? (stopShow = stop) : stop()),
      () => {},
    );
    return () => {
      mounted = false;
      clearTimeout(first_focus);
      window.removeEventListener("focus", on_focus);
      stopFocus?.();
      stopShow?.();
      document.body.classList.remove("is-quick-window");
    };
  }, [focus_soon]);

  const save = async () => {
    if (text.trim() === "" || saving.current) return;
    saving.current = true;
    setStatus("saving");
    setError("");
    try {
      await append_to_inbox(text);
      setText("");
      setStatus("saved");
      emit_shell_event(SHELL_EVENTS.quick_capture_saved).catch(() => {});
      setTimeout(() => {
        setStatus("idle");
        hide();
      }, SAVED_SHOWN_MS);
    } catch (failure) {
      setStatus("error");
      setError(`保存失败：${failure instanceof Error ? failure.message : String(failure)}`);
    } finally {
      saving.current = false;
    }
  };

  const on_key = (event: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      hide();
    } else if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void save();
    }
  };

  let footer: React.ReactNode;
  if (status === "saved") footer = <span className="nb-quick-saved">已存入收件箱</span>;
  else if (status === "error") footer = <span role="alert">{error}</span>;
  else
    footer = (
      <span className="nb-quick-hint">
        <kbd>Enter</kbd> 保存{FULL_WIDTH_SPACE}
        <kbd>Shift+Enter</kbd> 换行{FULL_WIDTH_SPACE}
        <kbd>Esc</kbd> 收起
      </span>
    );

  return (
    <main className="nb-quick" onMouseDown={drag_window}>
      <header className="nb-quick-header">记到收件箱</header>
      <textarea
        ref={fieldRef}
        className="nb-quick-field"
        aria-label="快速记录内容"
        placeholder="想到什么就写下来…  以 [] 开头会变成待办"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={on_key}
      />
      <footer className="nb-quick-footer" aria-live="polite">
        {footer}
      </footer>
    </main>
  );
}
