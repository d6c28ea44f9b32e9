// "快速记录与托盘": the system-wide quick-capture shortcut, the tray icon and closing to the tray.
import { useEffect, useState } from "react";
import { PLATFORM } from "../app/platform";
import { failure_text } from "../app/toast";
import {
  quick_capture_get_config,
  quick_capture_set_config,
  type QuickCaptureConfig,
} from "../lib/commands/capture";
import {
  DEFAULT_QUICK_SHORTCUT,
  display_global_shortcut,
  record_global_shortcut,
} from "../lib/shortcuts/global-shortcut";

type Change = Partial<Pick<QuickCaptureConfig, "shortcut" | "tray" | "closeToTray">>;

function shortcut_line(config: QuickCaptureConfig): string {
  if (config.shortcut === "") return "已关闭";
  return config.shortcutActive
    ? "随时按下即可弹出快速记录"
    : "这个组合键没有注册成功，可能被其他程序占用了，换一个试试";
}

export function QuickSection({ showToast }: { showToast: (text: string) => void }) {
  // undefined while loading, null where the back end has no quick capture (a plain browser).
  const [config, setConfig] = useState<QuickCaptureConfig | null | undefined>(undefined);
  const [saving, setSaving] = useState(false);
  const [recording, setRecording] = useState(false);

  useEffect(() => {
    quick_capture_get_config().then(setConfig, () => setConfig(null));
  }, []);
  if (config === undefined) return null;
  if (config === null) {
    return (
      <div className="nb-quick-settings">
        <h3 className="nb-settings-heading">快速记录与托盘</h3>
        <p className="nb-storage-note">快速记录和托盘只在桌面版里可用。</p>
      </div>
    );
  }

  const shown = (shortcut: string) => display_global_shortcut(shortcut, PLATFORM.macLike);
  const change = (patch: Change) => {
    const next = { ...config, ...patch };
    // Shown at once; the answer (or a fresh read after a failure) replaces it.
    setConfig(next);
    setSaving(true);
    quick_capture_set_config(next.shortcut, next.tray, next.closeToTray)
      .then(
        (answer) => {
          setConfig(answer);
          if (answer.shortcut === config.shortcut) return;
          showToast(
            answer.shortcut === ""
              ? "已关闭快速记录快捷键"
              : `快速记录快捷键已改为 ${shown(answer.shortcut)}`,
          );
        },
        (failure: unknown) => {
          showToast(failure_text(failure));
          quick_capture_get_config().then(setConfig, () => {});
        },
      )
      .finally(() => setSaving(false));
  };

  const on_record_key = (event: React.KeyboardEvent<HTMLButtonElement>) => {
    if (!recording) return;
    // The press belongs to the recorder: no dialog, palette or workspace shortcut acts on it.
    event.preventDefault();
    event.stopPropagation();
    if (event.key === "Escape") {
      setRecording(false);
      return;
    }
    const shortcut = record_global_shortcut(event, PLATFORM.macLike);
    if (shortcut === null) return;
    setRecording(false);
    change({ shortcut });
  };

  return (
    <div className="nb-quick-settings">
      <h3 className="nb-settings-heading">快速记录与托盘</h3>
      <section className="nb-storage-card" aria-label="全局快捷键">
        <div className="nb-settings-row">
          <span>全局快捷键</span>
          <kbd className="nb-quick-shortcut">{shown(config.shortcut) || "未设置"}</kbd>
          <button
            type="button"
            className={`nb-btn ${recording ? "is-recording" : ""}`}
            disabled={saving}
            onClick={() => setRecording(true)}
            onBlur={() => setRecording(false)}
            onKeyDown={on_record_key}
          >
            {recording ? "请按下组合键…" : "录制快捷键"}
          </button>
          {config.shortcut !== DEFAULT_QUICK_SHORTCUT && (
            <button
              type="button"
              className="nb-btn"
              disabled={saving}
              onClick={() => change({ shortcut: DEFAULT_QUICK_SHORTCUT })}
            >
              恢复默认
            </button>
          )}
          <button
            type="button"
            className="nb-btn"
            disabled={saving || config.shortcut === ""}
            onClick={() => change({ shortcut: "" })}
          >
            关闭
          </button>
        </div>
        <p className="nb-storage-note">{shortcut_line(config)}</p>
      </section>
      <section className="nb-storage-card" aria-label="托盘">
        <label className="nb-check">
          <input
            type="checkbox"
            checked={config.tray}
            disabled={saving}
            onChange={(event) =>
              change(event.target.checked ? { tray: true } : { tray: false, closeToTray: false })
            }
          />
          在系统托盘显示图标
        </label>
        <p className="nb-storage-note">
          {config.tray && !config.trayAvailable
            ? "当前桌面环境没有托盘，图标无法显示"
            : "托盘菜单里可以快速记录、打开今天的每日笔记"}
        </p>
        <label className="nb-check">
          <input
            type="checkbox"
            checked={config.closeToTray}
            disabled={saving || !config.tray || !config.trayAvailable}
            onChange={(event) => change({ closeToTray: event.target.checked })}
          />
          关闭主窗口时留在托盘
        </label>
      </section>
    </div>
  );
}
