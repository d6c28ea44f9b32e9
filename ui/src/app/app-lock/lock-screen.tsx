// The full-window lock: only the password field takes focus and keys until it verifies.
import { useEffect, useRef, useState } from "react";
import { failure_delay_ms, verify_app_lock, type AppLockVerifier } from "../../lib/app-lock";
import { failure_text } from "../toast";
import { is_submit_key } from "../encryption/password-field";

interface LockScreenProps {
  record: AppLockVerifier;
  onUnlocked: () => void;
}

export function LockScreen({ record, onUnlocked }: LockScreenProps) {
  const [password, setPassword] = useState("");
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const failures = useRef(0);
  const card = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    input.current?.focus();
    const back_to_field = () => input.current?.focus();
    // Runs before every other listener: keys meant for the window beneath never reach it.
    const on_key = (event: KeyboardEvent) => {
      const inside = event.target instanceof Node && card.current?.contains(event.target);
      if (inside && event.key !== "Tab") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      back_to_field();
    };
    const on_focus = (event: FocusEvent) => {
      if (!(event.target instanceof Node) || !card.current?.contains(event.target)) back_to_field();
    };
    window.addEventListener("keydown", on_key, true);
    document.addEventListener("focusin", on_focus, true);
    return () => {
      window.removeEventListener("keydown", on_key, true);
      document.removeEventListener("focusin", on_focus, true);
    };
  }, []);

  const submit = () => {
    if (busy || password === "") return;
    setBusy(true);
    setError(null);
    verify_app_lock(password, record).then(
      (ok) => {
        if (ok) {
          onUnlocked();
          return;
        }
        failures.current += 1;
        setTimeout(() => {
          setError("密码不对");
          setPassword("");
          setBusy(false);
          input.current?.focus();
        }, failure_delay_ms(failures.current));
      },
      (failure: unknown) => {
        setError(failure_text(failure));
        setBusy(false);
      },
    );
  };

  return (
    <div className="nb-app-lock" role="dialog" aria-modal="true" aria-label="栖页已锁定">
      <div className="nb-app-lock-card" ref={card}>
        <div className="nb-app-lock-icon" aria-hidden="true">
          🔒
        </div>
        <h2 className="nb-app-lock-title">栖页已锁定</h2>
        <p className="nb-app-lock-text">输入启动密码继续使用。</p>
        <div className="nb-pw-field">
          <input
            ref={input}
            className="nb-input nb-pw-input"
            type={shown ? "text" : "password"}
            autoComplete="current-password"
            spellCheck={false}
            placeholder="启动密码"
            aria-label="启动密码"
            value={password}
            disabled={busy}
            onChange={(event) => setPassword(event.target.value)}
            onKeyDown={(event) => {
              if (!is_submit_key(event)) return;
              event.preventDefault();
              submit();
            }}
          />
          <button
            type="button"
            className="nb-icon-btn nb-pw-toggle"
            tabIndex={-1}
            aria-label={shown ? "隐藏密码" : "显示密码"}
            title={shown ? "隐藏密码" : "显示密码"}
            onClick={() => setShown((value) => !value)}
          >
            {shown ? "🙈" : "👁"}
          </button>
        </div>
        {error !== null && (
          <p className="nb-pw-error" role="alert">
            {error}
          </p>
        )}
        <button
          type="button"
          className="nb-btn nb-btn-primary nb-app-lock-submit"
          disabled={busy || password === ""}
          onClick={submit}
        >
          {busy ? "验证中…" : "解锁"}
        </button>
      </div>
    </div>
  );
}
