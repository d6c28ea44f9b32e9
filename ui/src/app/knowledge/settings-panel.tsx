// "本地知识库": switches the knowledge base on and off, purges or rebuilds its index and sets its
// two options. Loaded on first use.
import { useEffect, useState } from "react";
import { kb_get_status } from "../../lib/commands/shell";
import type { KbStatus } from "../../lib/types";
import type { Banner } from "../../settings/section-context";
import { format_size } from "../../settings/storage-sections";
import "./knowledge.css";
import {
  kb_purge_index,
  kb_rebuild_index,
  kb_set_config,
  kb_set_enabled,
  message_of,
} from "./kb-commands";

export interface KbSettingsPanelProps {
  status: KbStatus | null;
  onStatusChange: (status: KbStatus) => void;
  onNotify: (text: string) => void;
  onOpenIndexFolder: (path: string) => void;
  /** The settings dialog's banner. */
  onBanner: (banner: Banner | null) => void;
}

interface Action {
  key: string;
  busyText: string;
  failure: string;
  run: () => Promise<KbStatus>;
  message: (status: KbStatus) => string;
}

function indexed_time(text: string | null): string {
  if (text === null) return "尚未同步";
  const time = new Date(text);
  return Number.isNaN(time.getTime()) ? text : time.toLocaleString("zh-CN", { hour12: false });
}

export default function KbSettingsPanel(props: KbSettingsPanelProps) {
  const { status, onStatusChange } = props;
  const [busy, setBusy] = useState<string | null>(null);

  useEffect(() => {
    kb_get_status().then(onStatusChange, () => {});
  }, [onStatusChange]);

  const run = async (action: Action) => {
    if (busy !== null) return;
    setBusy(action.key);
    props.onBanner(null);
    try {
      const next = await action.run();
      onStatusChange(next);
      const text = action.message(next);
      props.onBanner({ kind: "success", text });
      props.onNotify(text);
    } catch (error) {
      props.onBanner({ kind: "error", text: action.failure + message_of(error) });
    } finally {
      setBusy(null);
    }
  };

  const button = (action: Action, label: string, className = "nb-btn") => (
    <button
      type="button"
      className={className}
      disabled={busy !== null}
      onClick={() => void run(action)}
    >
      {busy === action.key ? action.busyText : label}
    </button>
  );

  const enabled = status?.enabled === true;
  const purge: Action = {
    key: "purge",
    busyText: "正在清除...",
    failure: "清除知识库索引失败：",
    run: kb_purge_index,
    message: () => "已关闭并清除知识库引擎（原有笔记不受任何影响）",
  };
  const rebuild = (full: boolean): Action => ({
    key: full ? "rebuild" : "update",
    busyText: full ? "重建中..." : "更新中...",
    failure: "重建知识库索引失败：",
    run: () => kb_rebuild_index(full),
    message: (s) =>
      full
        ? `已完成索引重建（${s.sourceCount} 篇笔记 · ${s.eventCount} 个片段 · ${s.entityCount} 个主题）`
        : `已完成索引更新（${s.sourceCount} 篇笔记 · ${s.eventCount} 个片段）`,
  });
  const toggle = (label: string, checked: boolean, action: Action) => (
    <label className="nb-kb-switch">
      <input
        type="checkbox"
        role="switch"
        checked={checked}
        disabled={busy !== null}
        onChange={() => void run(action)}
      />
      {label}
    </label>
  );

  return (
    <section className="nb-kb-settings" aria-label="本地知识库">
      <h3 className="nb-settings-heading">本地知识库引擎（可选开启）</h3>
      <div className={`nb-kb-state ${enabled ? "is-on" : ""}`}>
        <span className="nb-kb-state-badge">
          {enabled ? "个人知识库模式（已开启）" : "简洁写作模式（已关闭）"}
        </span>
        <span className="nb-kb-state-text">
          {enabled ? "✓ 独立索引 · 自动更新" : "零额外占用 · 不改动原笔记"}
        </span>
        <p>
          {enabled
            ? "可在 Ctrl+K 搜索中发现跨文档关联内容，并在编辑器右侧自动推荐相关笔记与主题线索。"
            : "当前为纯粹的离线写作模式，不会建立知识库索引，也不占用后台资源。"}
        </p>
        <div className="nb-kb-actions">
          {enabled ? (
            <>
              {button(
                {
                  key: "off",
                  busyText: "正在关闭...",
                  failure: "关闭知识库失败：",
                  run: () => kb_set_enabled(false, false),
                  message: () => "已切换回简洁写作模式（索引数据已保留，下次开启无需重新扫描）",
                },
                "关闭（保留索引）",
              )}
              {button(purge, "关闭并清除引擎")}
            </>
          ) : (
            button(
              {
                key: "on",
                busyText: "正在建立索引...",
                failure: "开启知识库失败：",
                run: () => kb_set_enabled(true, false),
                message: (s) =>
                  `已开启本地知识库（已收录 ${s.sourceCount} 篇笔记、${s.eventCount} 个内容片段）`,
              },
              "一键开启本地知识库",
              "nb-btn nb-btn-primary",
            )
          )}
        </div>
      </div>
      {status !== null && (enabled || status.dbExists) && (
        <div className="nb-kb-index-card">
          <div className="nb-kb-index-head">
            知识库索引状态（与原笔记完全隔离）
            {status.dbExists && (
              <button
                type="button"
                className="nb-btn"
                onClick={() => props.onOpenIndexFolder(status.dbPath)}
              >
                打开所在目录
              </button>
            )}
          </div>
          <dl>
            <dt>索引占用空间</dt>
            <dd>{status.dbExists ? format_size(status.dbSizeBytes) : "尚未创建"}</dd>
            {enabled && (
              <>
                <dt>已收录内容</dt>
                <dd>
                  {status.sourceCount} 篇 · {status.eventCount} 个片段 · {status.entityCount} 个主题
                </dd>
                <dt>最近更新时间</dt>
                <dd>{indexed_time(status.lastIndexedAt)}</dd>
              </>
            )}
          </dl>
          {!enabled && button(purge, " 清除残留索引")}
        </div>
      )}
      {enabled && status !== null && (
        <div className="nb-kb-options">
          {toggle("同时检索侧栏打开的本地文件夹", status.includeFolders, {
            key: "folders",
            busyText: "",
            failure: "更新目录索引配置失败：",
            run: () => kb_set_config({ includeFolders: !status.includeFolders }),
            message: (s) =>
              s.includeFolders
                ? "已开启本地文件夹协同检索"
                : "已暂停本地文件夹检索，仅检索工作区笔记",
          })}
          {toggle("编辑器右侧显示「关联知识」面板", status.showRelatedPanel, {
            key: "panel",
            busyText: "",
            failure: "切换关联面板设置失败：",
            run: () => kb_set_config({ showRelatedPanel: !status.showRelatedPanel }),
            message: (s) =>
              s.showRelatedPanel
                ? "已在编辑器右侧开启「关联知识」面板"
                : "已隐藏编辑器右侧「关联知识」面板",
          })}
          <div className="nb-kb-actions">
            {button(rebuild(false), "更新索引")}
            {button(rebuild(true), "重建索引")}
          </div>
        </div>
      )}
    </section>
  );
}
