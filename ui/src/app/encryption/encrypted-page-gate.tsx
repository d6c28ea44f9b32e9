// Stands in for the editor while an encrypted page is locked. It is exempt from the note lock, so
// a page under both locks can still be unlocked.
import { PasswordForm } from "./password-form";

interface EncryptedPageGateProps {
  title: string;
  hint: string | null;
  /** Answers an error text, or null once the page is unlocked. */
  onUnlock: (password: string) => Promise<string | null>;
}

export function EncryptedPageGate({ title, hint, onUnlock }: EncryptedPageGateProps) {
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
      <PasswordForm
        label="笔记密码"
        placeholder="密码"
        busyLabel="解锁中…"
        onSubmit={onUnlock}
        layout="row"
      />
    </div>
  );
}
