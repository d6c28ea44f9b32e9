// The full-window lock: only the password field takes focus and keys until it verifies.
import { useLayoutEffect, useRef, useState } from "react";
import { failure_delay_ms, verify_app_lock, type AppLockVerifier } from "../../lib/app-lock";
import { failure_text } from "../toast";
import { PasswordField } from "../encryption/password-field";

interface LockScreenProps {
  record: AppLockVerifier;
  onUnlocked: () => void;
}

export function LockScreen({ record, onUnlocked }: LockScreenProps) {
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const failures = useRef(0);
  const card = useRef<HTMLDivElement>(null);

  // In the commit that shows the layer, not in an effect after it: over a window in use
  // ("立即锁定"), WebKitGTK may hold the later effects back until the next input, and the keys
  // typed meanwhile would reach no field.
  useLayoutEffect(() => {
    const back_to_field = () => card.current?.querySelector("input")?.focus();
    back_to_field();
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
          card.current?.querySelector("input")?.focus();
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
        <PasswordField
          value={password}
          onChange={setPassword}
          onSubmit={submit}
          placeholder="启动密码"
          label="启动密码"
          autoFocus
        />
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
