// "同步": where the workspace syncs, its encryption password, automatic sync and a manual run.
// The configuration shown is the application root's, so the status bar and this section agree.
import { useEffect, useState } from "react";
import { Lock, RefreshCw } from "lucide-react";
import { error_detail, error_text, ERROR_TEXT_RULES } from "../lib/bridge";
import { pick_folder_dialog } from "../lib/commands/folders";
import {
  get_sync_config,
  set_sync_config,
  type SyncConfig,
  type SyncConfigInput,
} from "../lib/commands/sync";
import { format_relative_time } from "../lib/status-text";
import { trashed_text } from "../lib/sync-config";
import type { AccountBusy } from "./sync-server-account";
import { SyncServerFields } from "./sync-server-fields";
import "./sync.css";
import {
  conflicts_text,
  draft_changed,
  draft_of,
  draft_problem,
  report_text,
  SYNC_MODES,
  type SyncDraft,
} from "./sync-texts";

const INTERVALS = [1, 5, 15, 30, 60];

export interface SyncSectionProps {
  config: SyncConfig | null;
  onConfig: (config: SyncConfig) => void;
  syncing: boolean;
  syncNow: () => Promise<void>;
  showToast: (text: string) => void;
}

type BusyKey = "save" | "passphrase" | "sync" | "auto" | "interval" | AccountBusy;

/** A failure in plain words, with the network client's own text behind "详情". */
function SyncError({ error }: { error: unknown }) {
  const [open, setOpen] = useState(false);
  const detail = error_detail(error);
  return (
    <>
      {error_text(error, ERROR_TEXT_RULES.sync)}
      {detail !== null && (
        <div className="nb-sync-error-detail">
          <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
            详情
          </button>
          {open && <code data-i18n-skip>{detail}</code>}
        </div>
      )}
    </>
  );
}

export function SyncSection({ config, onConfig, syncing, syncNow, showToast }: SyncSectionProps) {
  const [draft, setDraft] = useState<SyncDraft | null>(null);
  const [passphrase, setPassphrase] = useState("");
  const [busy, setBusy] = useState<BusyKey | null>(null);
  const [error, setError] = useState<unknown>(null);

  useEffect(() => {
    get_sync_config().then(
      (answer) => {
        onConfig(answer);
        setDraft(draft_of(answer));
      },
      (failure: unknown) => setError(failure),
    );
  }, [onConfig]);

  const run = async (key: BusyKey, action: () => Promise<void>) => {
    if (busy !== null) return;
    setBusy(key);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(failure);
    } finally {
      setBusy(null);
    }
  };
  const store = async (input: SyncConfigInput) => {
    const answer = await set_sync_config(input);
    onConfig(answer);
    return answer;
  };

  const errorBox = error !== null && (
    <div className="nb-sync-error" role="alert">
      <SyncError error={error} />
    </div>
  );
  const heading = (
    <>
      <h3 className="nb-settings-heading">同步</h3>
      <p className="nb-settings-description">
        默认只保存在本机。需要多台设备使用时，用自己的网盘、WebDAV
        或服务器同步；同时修改同一篇笔记不会丢内容，另一份会保存为「冲突副本」。图片和附件不会同步，只留在添加它们的设备上。
      </p>
    </>
  );
  if (config === null || draft === null) {
    return (
      <section className="nb-settings-section-stack nb-sync">
        {heading}
        {errorBox}
      </section>
    );
  }

  const edit = (patch: Partial<SyncDraft>) => setDraft({ ...draft, ...patch });
  const changed = draft_changed(draft, config);
  const signedIn = config.serverLoggedIn && config.mode === "server";
  const saveShown = changed && !(draft.mode === "server" && !signedIn);
  const leavingSync = draft.mode === "local" && config.mode !== "local";
  const autoShown = config.mode !== "local" && draft.mode === config.mode && !changed;

  const save = () =>
    run("save", async () => {
      const problem = draft_problem(draft);
      if (problem !== null) throw new Error(problem);
      const input: SyncConfigInput = {
        mode: draft.mode,
        folder: draft.folder.trim(),
        webdavUrl: draft.webdavUrl.trim(),
        webdavUser: draft.webdavUser.trim(),
        serverUrl: draft.serverUrl.trim(),
      };
      if (draft.webdavPassword !== "") input.webdavPassword = draft.webdavPassword;
      const answer = await store(input);
      setDraft(draft_of(answer));
      showToast(answer.mode === "local" ? "已切换为仅本地使用" : "同步设置已保存");
    });
  const save_passphrase = () =>
    run("passphrase", async () => {
      if (passphrase.length < 6) throw new Error("加密密码至少 6 位");
      await store({ passphrase });
      setPassphrase("");
      showToast("已保存加密密码");
    });
  const clear_passphrase = () =>
    run("passphrase", async () => {
      await store({ passphrase: "" });
      showToast("已关闭端到端加密（已加密的云端数据仍需原密码）");
    });
  const pick_folder = () => {
    const current = draft.folder.trim();
    pick_folder_dialog(current === "" ? null : current, "选择同步文件夹").then(
      (path) => path !== null && edit({ folder: path }),
      () => {},
    );
  };
  const report = config.lastReport;
  const conflicts = report === null ? null : conflicts_text(report);
  const trashed = report === null ? null : trashed_text(report);
  const intervals = INTERVALS.includes(config.intervalMinutes)
    ? INTERVALS
    : [...INTERVALS, config.intervalMinutes].sort((a, b) => a - b);

  return (
    <section className="nb-settings-section-stack nb-sync">
      {heading}
      {errorBox}
      <div className="nb-sync-modes" role="radiogroup" aria-label="同步方式">
        {SYNC_MODES.map((mode) => (
          <label
            key={mode.id}
            className={`nb-sync-mode ${draft.mode === mode.id ? "is-active" : ""}`}
          >
            <input
              type="radio"
              name="nb-sync-mode"
              checked={draft.mode === mode.id}
              onChange={() => {
                edit({ mode: mode.id });
                setError(null);
              }}
            />
            <span className="nb-sync-mode-label">{mode.label}</span>
            <span className="nb-storage-note">{mode.description}</span>
          </label>
        ))}
      </div>

      {draft.mode === "folder" && (
        <div className="nb-storage-card">
          <div className="nb-storage-label">同步文件夹</div>
          <div className="nb-storage-note">
            选网盘客户端里的一个文件夹，笔记会写入其中的 QuirloSync，由网盘负责传到其他设备。
          </div>
          <div className="nb-storage-actions">
            <input
              className="nb-input nb-sync-path"
              aria-label="同步文件夹"
              value={draft.folder}
              placeholder="例如 /home/me/Nutstore/笔记"
              onChange={(event) => edit({ folder: event.target.value })}
            />
            <button type="button" className="nb-btn" onClick={pick_folder}>
              选择文件夹
            </button>
          </div>
        </div>
      )}

      {draft.mode === "webdav" && (
        <div className="nb-storage-card">
          <label className="nb-sync-field">
            <span className="nb-storage-label">WebDAV 地址</span>
            <input
              className="nb-input"
              type="url"
              value={draft.webdavUrl}
              onChange={(event) => edit({ webdavUrl: event.target.value })}
            />
          </label>
          <label className="nb-sync-field">
            <span className="nb-storage-label">账号</span>
            <input
              className="nb-input"
              value={draft.webdavUser}
              autoComplete="username"
              onChange={(event) => edit({ webdavUser: event.target.value })}
            />
          </label>
          <label className="nb-sync-field">
            <span className="nb-storage-label">
              密码{config.hasWebdavPassword ? "（已保存，留空不修改）" : ""}
            </span>
            <input
              className="nb-input"
              type="password"
              value={draft.webdavPassword}
              autoComplete="new-password"
              placeholder="坚果云请填写「应用密码」"
              onChange={(event) => edit({ webdavPassword: event.target.value })}
            />
          </label>
        </div>
      )}

      {draft.mode === "server" && (
        <SyncServerFields
          serverUrl={draft.serverUrl}
          onServerUrl={(value) => edit({ serverUrl: value })}
          account={{
            config,
            busy,
            run,
            onConfig: (answer) => {
              onConfig(answer);
              setDraft(draft_of(answer));
            },
            showToast,
          }}
        />
      )}

      {saveShown && (
        <div className="nb-storage-actions">
          <button
            type="button"
            className="nb-btn nb-btn-primary"
            disabled={busy !== null}
            onClick={() => void save()}
          >
            {busy === "save" ? "正在保存…" : leavingSync ? "改为仅本地使用" : "保存并启用"}
          </button>
          <span className="nb-storage-note">
            {leavingSync
              ? "本机笔记保留不变，只是不再同步。"
              : "切换同步位置后，第一次同步会把两边的笔记合并。"}
          </span>
        </div>
      )}

      {draft.mode !== "local" && (
        <div className="nb-storage-card">
          <div className="nb-storage-label">
            <Lock size={12} aria-hidden /> 端到端加密
          </div>
          {config.credentialError !== null && (
            <div className="nb-pw-error" role="alert">
              {`无法读取已保存的密码：${config.credentialError}`}
            </div>
          )}
          <div className="nb-storage-note">
            {config.hasPassphrase
              ? "已开启：上传前在本机加密，网盘或服务器只能看到密文。其他设备需填写相同的加密密码。"
              : "可选：设置加密密码后，上传的内容只有知道密码的设备能解开。密码忘记将无法找回。"}
          </div>
          <div className="nb-storage-actions">
            <input
              className="nb-input"
              type="password"
              aria-label="加密密码"
              autoComplete="new-password"
              value={passphrase}
              placeholder={config.hasPassphrase ? "输入新密码以更换" : "设置加密密码（至少 6 位）"}
              onChange={(event) => setPassphrase(event.target.value)}
            />
            <button
              type="button"
              className="nb-btn"
              disabled={busy !== null || passphrase === ""}
              onClick={() => void save_passphrase()}
            >
              保存密码
            </button>
            {config.hasPassphrase && (
              <button
                type="button"
                className="nb-btn"
                disabled={busy !== null}
                onClick={() => void clear_passphrase()}
              >
                清除
              </button>
            )}
          </div>
        </div>
      )}

      {autoShown && (
        <div className="nb-storage-card">
          <label className="nb-check">
            <input
              type="checkbox"
              role="switch"
              checked={config.autoSync}
              disabled={busy !== null}
              onChange={() =>
                void run("auto", async () => void (await store({ autoSync: !config.autoSync })))
              }
            />
            自动同步
          </label>
          <div className="nb-storage-note">启动时、编辑后约半分钟，以及每隔一段时间自动同步</div>
          {config.autoSync && (
            <label className="nb-settings-row">
              <span>定时间隔</span>
              <select
                className="nb-select"
                aria-label="定时间隔"
                value={config.intervalMinutes}
                disabled={busy !== null}
                onChange={(event) => {
                  const minutes = Number(event.target.value);
                  void run(
                    "interval",
                    async () => void (await store({ intervalMinutes: minutes })),
                  );
                }}
              >
                {intervals.map((minutes) => (
                  <option key={minutes} value={minutes}>
                    {minutes} 分钟
                  </option>
                ))}
              </select>
            </label>
          )}
          <div className="nb-sync-status" data-testid="sync-status">
            <div>上次同步：{format_relative_time(config.lastAt)}</div>
            {config.lastError !== null ? (
              <div className="nb-sync-last-error">
                <SyncError error={config.lastError} />
              </div>
            ) : (
              report !== null && <div>{report_text(report)}</div>
            )}
            {config.lastError === null && conflicts !== null && <div>{conflicts}</div>}
            {config.lastError === null && trashed !== null && <div>{trashed}</div>}
          </div>
          <div className="nb-storage-actions">
            <button
              type="button"
              className="nb-btn nb-btn-primary"
              disabled={busy !== null || syncing}
              onClick={() => void run("sync", syncNow)}
            >
              <RefreshCw size={14} aria-hidden className={syncing ? "nb-sync-spin" : undefined} />
              {syncing ? "正在同步…" : "立即同步"}
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
