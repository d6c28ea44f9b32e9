// "隐私与安全": the start-up password (set, change, remove), the idle lock and lock now.
import { useState } from "react";
import { Modal } from "../components/modal";
import {
  APP_LOCK_IDLE_SETTING,
  APP_LOCK_SETTING,
  IDLE_CHOICES,
  create_app_lock,
  verify_app_lock,
} from "../lib/app-lock";
import { set_setting } from "../lib/commands/workspace";
import type { AppLock } from "../app/app-lock/use-app-lock";
import { PasswordDialog, type PasswordSubmission } from "../app/encryption/password-dialog";
import { PasswordField } from "../app/encryption/password-field";
import { failure_text } from "../app/toast";

interface PrivacySectionProps {
  lock: AppLock;
  showToast: (text: string) => void;
  /** Closes the settings first, so the lock screen is what shows. */
  onLockNow: () => void;
}

const SET_TEXT =
  "启动栖页、点「立即锁定」或长时间无操作后需要输入这个密码。它只防止别人打开窗口看到笔记，不加密数据文件。请记好这个密码。";

async function store(value: string): Promise<string | null> {
  try {
    await set_setting(APP_LOCK_SETTING, value);
    return null;
  } catch (error) {
    return `保存失败：${failure_text(error)}`;
  }
}

function RemoveDialog({
  lock,
  showToast,
  onClose,
}: {
  lock: AppLock;
  showToast: (text: string) => void;
  onClose: () => void;
}) {
  const [current, setCurrent] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = async () => {
    if (busy || lock.record === null) return;
    setBusy(true);
    const ok = await verify_app_lock(current, lock.record).catch(() => false);
    const problem = ok ? await store("") : "密码不对";
    setBusy(false);
    if (problem !== null) {
      setError(problem);
      if (!ok) setCurrent("");
      return;
    }
    lock.setRecord(null);
    onClose();
    showToast("已关闭启动密码");
  };
  return (
    <Modal label="关闭启动密码" onClose={onClose} closeDisabled={busy} className="nb-pw-dialog">
      <header className="nb-modal-header">
        <h2 className="nb-modal-title">关闭启动密码</h2>
      </header>
      <div className="nb-pw-description">输入当前启动密码确认关闭。</div>
      <PasswordField
        value={current}
        onChange={setCurrent}
        placeholder="当前密码"
        label="当前密码"
        autoFocus
        onSubmit={() => void submit()}
      />
      {error !== null && (
        <p className="nb-pw-error" role="alert">
          {error}
        </p>
      )}
      <footer className="nb-pw-actions">
        <button type="button" className="nb-btn" disabled={busy} onClick={onClose}>
          取消
        </button>
        <button
          type="button"
          className="nb-btn nb-btn-primary"
          disabled={busy}
          onClick={() => void submit()}
        >
          {busy ? "验证中…" : "关闭启动密码"}
        </button>
      </footer>
    </Modal>
  );
}

export function PrivacySection({ lock, showToast, onLockNow }: PrivacySectionProps) {
  const [dialog, setDialog] = useState<"set" | "change" | "remove" | null>(null);
  const enabled = lock.record !== null;

  const set_password = async (submission: PasswordSubmission): Promise<string | null> => {
    const changing = dialog === "change";
    if (changing) {
      const ok =
        lock.record !== null && (await verify_app_lock(submission.current ?? "", lock.record));
      if (!ok) return "当前密码不对";
    }
    const record = await create_app_lock(submission.password);
    const problem = await store(JSON.stringify(record));
    if (problem !== null) return problem;
    lock.setRecord(record);
    setDialog(null);
    showToast(changing ? "启动密码已修改" : "已开启启动密码");
    return null;
  };

  const set_idle = (value: string) => {
    const previous = lock.idle;
    lock.setIdle(value);
    set_setting(APP_LOCK_IDLE_SETTING, value).catch((error: unknown) => {
      lock.setIdle(previous);
      showToast(`保存失败：${failure_text(error)}`);
    });
  };

  return (
    <div className="nb-privacy">
      <h3 className="nb-settings-heading">隐私与安全</h3>
      <p className="nb-settings-description">
        启动密码防止别人打开栖页时看到你的笔记。它不会加密数据文件；真正需要保密的内容，请在页面「更多」菜单里选「加密此页」。
      </p>
      <div className="nb-storage-card">
        <div className="nb-storage-label">启动密码</div>
        <div className="nb-storage-note" data-testid="app-lock-status">
          {enabled ? "已开启：启动栖页和自动锁定后需要输入密码" : "未开启"}
        </div>
        <div className="nb-storage-actions">
          {enabled ? (
            <>
              <button type="button" className="nb-btn" onClick={() => setDialog("change")}>
                修改密码
              </button>
              <button type="button" className="nb-btn" onClick={() => setDialog("remove")}>
                关闭
              </button>
            </>
          ) : (
            <button
              type="button"
              className="nb-btn nb-btn-primary"
              onClick={() => setDialog("set")}
            >
              设置启动密码
            </button>
          )}
        </div>
        {enabled && (
          <>
            <label className="nb-settings-row">
              <span>无操作自动锁定</span>
              <select
                className="nb-select"
                aria-label="无操作自动锁定"
                value={IDLE_CHOICES.some((choice) => choice.value === lock.idle) ? lock.idle : "0"}
                onChange={(event) => set_idle(event.target.value)}
              >
                {IDLE_CHOICES.map((choice) => (
                  <option key={choice.value} value={choice.value}>
                    {choice.label}
                  </option>
                ))}
              </select>
            </label>
            <div className="nb-settings-row">
              <span>立即锁定</span>
              <span className="nb-storage-note">
                离开电脑前用，也可以按 Ctrl+Alt+K 或在命令面板里执行
              </span>
              <button type="button" className="nb-btn" onClick={onLockNow}>
                立即锁定
              </button>
            </div>
          </>
        )}
      </div>
      <div className="nb-storage-card">
        <div className="nb-storage-label">加密笔记</div>
        <div className="nb-storage-note">
          用密码加密单个页面（AES-256-GCM，密钥由 PBKDF2
          从密码派生）。正文只以密文保存，全文搜索、同步、导出和历史版本里都看不到内容。
          忘记密码就无法找回内容，请务必记好。
        </div>
      </div>
      {(dialog === "set" || dialog === "change") && (
        <PasswordDialog
          title={dialog === "set" ? "设置启动密码" : "修改启动密码"}
          description={SET_TEXT}
          confirmLabel={dialog === "set" ? "开启" : "修改"}
          showHint={false}
          requireCurrent={dialog === "change"}
          onSubmit={set_password}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog === "remove" && (
        <RemoveDialog lock={lock} showToast={showToast} onClose={() => setDialog(null)} />
      )}
    </div>
  );
}
