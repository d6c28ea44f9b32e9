// "关于软件": the version, the update card, the statistics switch and the workspace summary.
import { useEffect, useState } from "react";
import { open_external_url } from "../lib/commands/shell";
import { get_settings, set_setting } from "../lib/commands/workspace";
import { support_address } from "./feedback-section";
import type { StorageInfo } from "../lib/types";
import { format_size } from "./storage-sections";
import { UpdateCard } from "./update-card";

const TELEMETRY_OFF = ["false", "disabled", "0"];

interface AboutSectionProps {
  storage: StorageInfo | null;
  showToast: (text: string) => void;
}

export function AboutSection({ storage, showToast }: AboutSectionProps) {
  const [telemetry, setTelemetry] = useState(true);
  const [saving, setSaving] = useState(false);
  const [support, setSupport] = useState<string | null>(null);
  useEffect(() => {
    support_address().then(setSupport, () => {});
  }, []);
  useEffect(() => {
    get_settings().then(
      (settings) => setTelemetry(!TELEMETRY_OFF.includes(settings.telemetryEnabled ?? "")),
      () => {},
    );
  }, []);

  const switch_telemetry = (on: boolean) => {
    setTelemetry(on);
    setSaving(true);
    set_setting("telemetryEnabled", on ? "true" : "false")
      .then(
        () => showToast(on ? "已开启匿名装机与活跃统计" : "已关闭匿名装机与活跃统计"),
        () => {
          setTelemetry(!on);
          showToast("保存统计偏好失败");
        },
      )
      .finally(() => setSaving(false));
  };

  return (
    <div className="nb-about">
      <h3 className="nb-settings-heading">
        栖页 · 轻量知识笔记 (Quirlo) <span className="nb-settings-version">v0.8.32</span>
      </h3>
      <UpdateCard />
      <label className="nb-check nb-settings-row">
        <input
          type="checkbox"
          checked={telemetry}
          disabled={saving}
          onChange={(event) => switch_telemetry(event.target.checked)}
        />
        匿名装机与活跃统计
      </label>
      {support !== null && (
        <div className="nb-storage-actions">
          <span className="nb-storage-note">联系我们：</span>
          <button
            type="button"
            className="nb-link-btn"
            onClick={() =>
              void open_external_url(`mailto:${support}`).catch(() =>
                showToast(`请发邮件到 ${support}`),
              )
            }
          >
            {support}
          </button>
        </div>
      )}
      {storage !== null && (
        <div className="nb-storage-card">
          <div className="nb-storage-label">存储与数据摘要</div>
          <div className="nb-storage-note">程序所在目录：{storage.exeDir}</div>
          <div className="nb-storage-note">本地数据位置：{storage.dbFilePath}</div>
          <div className="nb-storage-note">
            {`工作区数据统计：${storage.pageCount} 篇活跃页面 · ${storage.blockCount} 个内容块 · 数据占用 ${format_size(storage.dbSizeBytes)}`}
          </div>
        </div>
      )}
      <div className="nb-storage-card">
        <div className="nb-storage-label">核心功能特点</div>
        <p className="nb-storage-note">
          数据与程序放在同一目录，拷走即可便携使用；主题工坊和快捷键录制让界面随你调整；块级编辑同时提供所见即所得与
          Markdown 源码视图；所有笔记只保存在本机，隐私由你掌握。
        </p>
      </div>
    </div>
  );
}
