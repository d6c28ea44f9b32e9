// The notice after start when a newer release exists: one check 1.5 s after start, one retry
// 12 s after a failure, nothing after a second failure.
import { useEffect, useState } from "react";
import { is_desktop_shell } from "../lib/bridge";
import {
  SKIP_VERSION_KEY,
  auto_check_on,
  check_for_update,
  share_update,
  worth_notice,
  type UpdateCheckResult,
} from "../lib/updates";
import { open_link } from "../settings/update-card";

const FIRST_CHECK_MS = 1500;
const RETRY_MS = 12_000;

interface UpdateNoticeProps {
  /** Extra windows (a page or a fresh window) never check. */
  active: boolean;
  onDetails: () => void;
}

export function UpdateNotice({ active, onDetails }: UpdateNoticeProps) {
  const [shown, setShown] = useState<UpdateCheckResult | null>(null);

  useEffect(() => {
    if (!active || !is_desktop_shell() || !auto_check_on()) return;
    let timer: ReturnType<typeof setTimeout>;
    const run = (retry: boolean) => {
      check_for_update().then(
        (result) => {
          if (result === null) return;
          share_update(result);
          if (worth_notice(result, localStorage.getItem(SKIP_VERSION_KEY))) setShown(result);
        },
        () => {
          if (retry) timer = setTimeout(() => run(false), RETRY_MS);
        },
      );
    };
    timer = setTimeout(() => run(true), FIRST_CHECK_MS);
    return () => clearTimeout(timer);
  }, [active]);

  if (shown === null) return null;
  const hide = () => setShown(null);
  return (
    <div className="nb-update-toast" role="status">
      <div className="nb-update-toast-text">
        <strong>{`栖页笔记 v${shown.latestVersion} 已发布`}</strong>
        <span>{`当前版本 v${shown.currentVersion}`}</span>
      </div>
      <button
        type="button"
        className="nb-btn nb-btn-primary"
        onClick={() => {
          open_link(shown.assetUrl || shown.releaseUrl);
          hide();
        }}
      >
        下载
      </button>
      <button
        type="button"
        className="nb-btn"
        onClick={() => {
          onDetails();
          hide();
        }}
      >
        详情
      </button>
      <button
        type="button"
        className="nb-btn"
        onClick={() => {
          localStorage.setItem(SKIP_VERSION_KEY, shown.latestVersion);
          hide();
        }}
      >
        跳过此版本
      </button>
      <button type="button" className="nb-icon-btn" aria-label="关闭" title="关闭" onClick={hide}>
        ×
      </button>
    </div>
  );
}
