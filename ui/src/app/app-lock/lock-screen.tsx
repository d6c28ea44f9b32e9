// The full-window lock: only the password field takes focus and keys until it verifies.
import { useLayoutEffect, useRef } from "react";
import { failure_delay_ms, verify_app_lock, type AppLockVerifier } from "../../lib/app-lock";
import { PasswordForm } from "../encryption/password-form";

interface LockScreenProps {
  record: AppLockVerifier;
  onUnlocked: () => void;
}

/**
 * While the lock shows, keys meant for the window beneath never reach it, and the focus stays in
 * the card (on its first field or button). Set in the commit that shows the layer, not in an
 * effect after it: over a window in use ("立即锁定"), WebKitGTK may hold the later effects back
 * until the next input, and the keys typed meanwhile would reach no field.
 */
function useCardTrap(card: React.RefObject<HTMLDivElement>) {
  useLayoutEffect(() => {
    const back_to_card = () => card.current?.querySelector<HTMLElement>("input, button")?.focus();
    back_to_card();
    // Runs before every other listener.
    const on_key = (event: KeyboardEvent) => {
      const inside = event.target instanceof Node && card.current?.contains(event.target);
      if (inside && event.key !== "Tab") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      back_to_card();
    };
    const on_focus = (event: FocusEvent) => {
      if (!(event.target instanceof Node) || !card.current?.contains(event.target)) back_to_card();
    };
    window.addEventListener("keydown", on_key, true);
    document.addEventListener("focusin", on_focus, true);
    return () => {
      window.removeEventListener("keydown", on_key, true);
      document.removeEventListener("focusin", on_focus, true);
    };
  }, [card]);
}

/**
 * The lock when its setting could not be read: the window stays locked (it cannot know whether a
 * password is set) and says why; trying again reads the setting once more.
 */
/** The full-window layer with its card: the lock icon, the title and one line of text. */
function LockCard({
  card,
  text,
  children,
}: {
  card: React.RefObject<HTMLDivElement>;
  text: string;
  children: React.ReactNode;
}) {
  return (
    <div className="nb-app-lock" role="dialog" aria-modal="true" aria-label="栖页已锁定">
      <div className="nb-app-lock-card" ref={card}>
        <div className="nb-app-lock-icon" aria-hidden="true">
          🔒
        </div>
        <h2 className="nb-app-lock-title">栖页已锁定</h2>
        <p className="nb-app-lock-text">{text}</p>
        {children}
      </div>
    </div>
  );
}

export function LockUnreadable({ reason, onRetry }: { reason: string; onRetry: () => void }) {
  const card = useRef<HTMLDivElement>(null);
  useCardTrap(card);
  return (
    <LockCard card={card} text="无法读取启动密码设置，窗口保持锁定。">
      <p className="nb-pw-error" role="alert">
        {reason}
      </p>
      <button type="button" className="nb-btn nb-btn-primary nb-app-lock-submit" onClick={onRetry}>
        重试
      </button>
    </LockCard>
  );
}

export function LockScreen({ record, onUnlocked }: LockScreenProps) {
  const failures = useRef(0);
  const card = useRef<HTMLDivElement>(null);

  useCardTrap(card);

  const check = async (password: string) => {
    if (await verify_app_lock(password, record)) {
      onUnlocked();
      return null;
    }
    failures.current += 1;
    await new Promise((done) => setTimeout(done, failure_delay_ms(failures.current)));
    return "密码不对";
  };

  return (
    <LockCard card={card} text="输入启动密码继续使用。">
      <PasswordForm
        label="启动密码"
        placeholder="启动密码"
        busyLabel="验证中…"
        onSubmit={check}
        layout="column"
        submitClassName="nb-app-lock-submit"
      />
    </LockCard>
  );
}
