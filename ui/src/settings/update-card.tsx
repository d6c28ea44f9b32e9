// "检查更新" in the about page: the check on demand, its answer and the automatic-check switch.
import { useEffect, useState } from "react";
import { is_desktop_shell } from "../lib/bridge";
import { open_external_url } from "../lib/commands/shell";
import {
  AUTO_CHECK_KEY,
  auto_check_on,
  check_for_update,
  latest_update,
  on_update,
  share_update,
  size_in_mb,
} from "../lib/updates";

const APP_VERSION = "0.8.32";

function without_kind(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return text.replace(/^Validation error: /, "");
}

export function open_link(url: string): void {
  open_external_url(url).catch(() => window.open(url, "_blank", "noopener"));
}

export function UpdateCard() {
  const [result, setResult] = useState(latest_update);
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [noFeed, setNoFeed] = useState(false);
  const [notesOpen, setNotesOpen] = useState(false);
  const [autoCheck, setAutoCheck] = useState(auto_check_on);
  useEffect(() => on_update(setResult), []);

  const check = () => {
    setChecking(true);
    setError(null);
    check_for_update()
      .then(
        (answer) => {
          setNoFeed(answer === null);
          if (answer !== null) share_update(answer);
        },
        (failure: unknown) => setError(without_kind(failure)),
      )
      .finally(() => setChecking(false));
  };

  return (
    <div className="nb-storage-card nb-update-card">
      <div className="nb-storage-label">检查更新</div>
      <div className="nb-storage-note">{`当前版本 v${APP_VERSION}`}</div>
      <button
        type="button"
        className="nb-btn"
        disabled={checking || !is_desktop_shell()}
        onClick={check}
      >
        {checking ? "正在检查…" : "检查更新"}
      </button>
      {error !== null && (
        <p className="nb-pw-error" role="alert">
          {error}
        </p>
      )}
      {noFeed && <p className="nb-storage-note">这个版本没有配置更新源</p>}
      {result !== null && !result.hasUpdate && (
        <p className="nb-storage-note">{`已经是最新版本 v${result.currentVersion}`}</p>
      )}
      {result?.hasUpdate === true && (
        <div className="nb-update-found">
          <strong>{`发现新版本 v${result.latestVersion}`}</strong>
          {result.publishedAt !== "" && (
            <span className="nb-storage-note">{` 发布于 ${result.publishedAt.slice(0, 10)}`}</span>
          )}
          <div className="nb-storage-actions">
            {result.assetUrl !== "" && (
              <button
                type="button"
                className="nb-btn nb-btn-primary"
                onClick={() => open_link(result.assetUrl)}
              >
                {` 下载安装包${result.assetSize > 0 ? `（${size_in_mb(result.assetSize)}）` : ""}`}
              </button>
            )}
            {result.releaseUrl !== "" && (
              <button type="button" className="nb-btn" onClick={() => open_link(result.releaseUrl)}>
                打开发布页面
              </button>
            )}
            {result.notes !== "" && (
              <button
                type="button"
                className="nb-link-btn"
                onClick={() => setNotesOpen((open) => !open)}
              >
                {notesOpen ? "收起更新说明" : "查看更新说明"}
              </button>
            )}
          </div>
          {notesOpen && <pre className="nb-update-notes">{result.notes}</pre>}
          <p className="nb-storage-note">
            下载后关闭栖页笔记，运行安装包即可升级，笔记数据不受影响。
          </p>
        </div>
      )}
      <label className="nb-check">
        <input
          type="checkbox"
          checked={autoCheck}
          onChange={(event) => {
            setAutoCheck(event.target.checked);
            localStorage.setItem(AUTO_CHECK_KEY, event.target.checked ? "1" : "0");
          }}
        />
        启动时自动检查更新
      </label>
    </div>
  );
}
