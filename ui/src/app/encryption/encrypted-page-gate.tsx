// Stands in for the editor while an encrypted page is locked. It is exempt from the note lock, so
// a page under both locks can still be unlocked.
import { useState } from "react";
import { PasswordField } from "./password-field";

interface EncryptedPageGateProps {
  title: string;
  hint: string | null;
  /** Answers an error text, or null once the page is unlocked. */
  onUnlock: (password: string) => Promise<string | null>;
}

export function EncryptedPageGate({ title, hint, onUnlock }: EncryptedPageGateProps) {
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const unlock = () => {
    if (busy || password === "") return;
    setBusy(true);
    setError(null);
    void onUnlock(password).then((answer) => {
      if (answer === null) return;
      setError(answer);
      setPassword("");
      setBusy(false);
    });
  };

  return (
    <div className="nb-encrypted-gate" data-lock-exempt="">
      <div className="nb-encrypted-gate-icon" aria-hidden="true">
        🔒
      </div>
      <h2 className="nb-encrypted-gate-title">「{title || "无标题"}」已加密</h2>
      <p className="nb-encrypted-gate-text">
        输入密码查看和编辑。正文只以密文保存，搜索、同步和历史版本里也看不到内容。
      </p>
      {hint !== null && <p className="nb-encrypted-gate-hint">密码提示：{hint}</p>}
      <div className="nb-encrypted-gate-form">
        <PasswordField
          value={password}
          onChange={setPassword}
          onSubmit={unlock}
          placeholder="密码"
          label="笔记密码"
          autoFocus
        />
        <button
          type="button"
          className="nb-btn nb-btn-primary"
          disabled={busy || password === ""}
          onClick={unlock}
        >
          {busy ? "解锁中…" : "解锁"}
        </button>
      </div>
      {error !== null && (
        <p className="nb-encrypted-gate-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
