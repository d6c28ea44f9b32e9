// The workspace status bar: data folder, save state, editor switches and the word counter.
import { memo, useState } from "react";
import { RefreshCw } from "lucide-react";
import "../../settings/sync.css";
import type { EditorStats } from "../../editor/model/stats";
import { error_text, ERROR_TEXT_RULES } from "../../lib/bridge";
import { format_relative_time, shorten_path } from "../../lib/status-text";
import { goal_percent, type DailyWords } from "../../lib/writing-stats";
import type { StorageInfo } from "../../lib/types";
import type { EditorPreferences, ViewMode } from "../preferences";
import { WritingStatsPopover } from "./writing-stats-popover";

const MODE_LABELS: Record<ViewMode, string> = {
  wysiwyg: "所见即所得",
  source: "源码模式",
  split: "分屏预览",
};

interface StatusBarProps {
  storage: StorageInfo | null;
  /** The open local Markdown file, shown in place of the data folder. */
  localPath: string | null;
  onRevealLocal: () => void;
  isDatabase: boolean;
  saving: boolean;
  stats: EditorStats;
  preferences: EditorPreferences;
  writing: {
    goal: number | null;
    daily: DailyWords;
    canSetGoal: boolean;
    setGoal: (goal: number | null) => void;
  };
  onOpenStorage: () => void;
  /** Shown unless the workspace syncs nowhere. */
  sync: { mode: string; running: boolean; lastAt: string | null; lastError: string | null } | null;
  onOpenSync: () => void;
  onToggleFocus: () => void;
  onToggleTypewriter: () => void;
  onToggleOutline: () => void;
  /** Shown only when a mind map can be opened for what the main area shows. */
  onOpenMindmap: (() => void) | null;
  onCycleViewMode: () => void;
}

export const StatusBar = memo(function StatusBar(props: StatusBarProps) {
  const [statsOpen, setStatsOpen] = useState(false);
  const { storage, stats, preferences, writing } = props;
  const directory = storage?.activeDataDir ?? "";
  const portable = storage === null || storage.isDefaultPortableDir || directory === "";
  // The real folder, also for the portable one: the program's own folder is not "data" here.
  const shown = shorten_path(directory, 36);
  const place = directory === "" ? "便携目录" : portable ? `便携目录 ${shown}` : shown;
  const minutes = Math.max(1, stats.readingMinutes);
  let saveState = "已保存到本地";
  if (props.saving) saveState = "正在写入本地磁盘...";
  else if (props.localPath !== null) saveState = "本地 .md 实时直写";
  else if (storage?.autoSyncMarkdown) saveState = "本地 + .md 实时同步";
  return (
    <footer className="nb-statusbar" aria-label="工作区状态栏">
      {props.localPath !== null ? (
        <button
          type="button"
          className="nb-statusbar-item nb-statusbar-place"
          title={`当前直编本地 Markdown 文件：${props.localPath}（点击定位）`}
          onClick={props.onRevealLocal}
        >
          📄 {shorten_path(props.localPath, 46)}
        </button>
      ) : (
        <button
          type="button"
          className="nb-statusbar-item nb-statusbar-place"
          title={`数据存储目录：${directory}（点击管理存储与路径）`}
          onClick={props.onOpenStorage}
        >
          📁 {place}
        </button>
      )}
      <span className="nb-statusbar-item" title="本地持久化同步状态" data-testid="status-save">
        {saveState}
      </span>
      {props.sync !== null && props.sync.mode !== "local" && (
        <SyncItem sync={props.sync} onClick={props.onOpenSync} />
      )}
      <span className="nb-statusbar-spacer" />
      {!props.isDatabase && (
        <>
          <button
            type="button"
            className={`nb-statusbar-item ${preferences.focusMode ? "is-active" : ""}`}
            title="切换专注模式 (F8)"
            onClick={props.onToggleFocus}
          >
            专注 F8
          </button>
          <button
            type="button"
            className={`nb-statusbar-item ${preferences.typewriterMode ? "is-active" : ""}`}
            title="切换打字机居中滚动模式 (F9)"
            onClick={props.onToggleTypewriter}
          >
            打字机 F9
          </button>
          <button
            type="button"
            className={`nb-statusbar-item ${preferences.showOutline ? "is-active" : ""}`}
            title="显示或隐藏文档大纲目录 (Ctrl+Shift+1)"
            onClick={props.onToggleOutline}
          >
            大纲
          </button>
          {props.onOpenMindmap !== null && (
            <button
              type="button"
              className="nb-statusbar-item"
              title="把当前笔记的标题层级显示成思维导图 (Ctrl+Shift+E)"
              onClick={props.onOpenMindmap}
            >
              导图
            </button>
          )}
          <button
            type="button"
            className="nb-statusbar-item nb-statusbar-mode"
            title="切换编辑模式：所见即所得 / 源码 / 分屏 (Ctrl+/)"
            onClick={props.onCycleViewMode}
          >
            {MODE_LABELS[preferences.viewMode]}
          </button>
          <span className="nb-statusbar-counter-wrap">
            <button
              type="button"
              className="nb-statusbar-item nb-wstats-toggle"
              title={`共 ${stats.lines} 行 · ${stats.blockCount} 个内容块（点击查看写作统计、设字数目标）`}
              data-testid="word-counter"
              onClick={() => setStatsOpen(!statsOpen)}
            >
              {writing.goal !== null ? (
                <>
                  <span className="nb-progress nb-progress-inline">
                    <span
                      className="nb-progress-bar"
                      style={{ width: `${goal_percent(stats.words, writing.goal)}%` }}
                    />
                  </span>
                  {stats.words} / {writing.goal} 字 · 约 {minutes} 分钟阅读
                </>
              ) : (
                `字数 ${stats.words} · 字符 ${stats.chars} · 约 ${minutes} 分钟阅读`
              )}
            </button>
            {statsOpen && (
              <WritingStatsPopover
                words={stats.words}
                goal={writing.goal}
                daily={writing.daily}
                canSetGoal={writing.canSetGoal}
                onSetGoal={writing.setGoal}
                onClose={() => setStatsOpen(false)}
              />
            )}
          </span>
        </>
      )}
    </footer>
  );
});

function SyncItem({
  sync,
  onClick,
}: {
  sync: NonNullable<StatusBarProps["sync"]>;
  onClick: () => void;
}) {
  let text = `已同步 · ${format_relative_time(sync.lastAt)}`;
  let title = "打开同步设置";
  if (sync.running) text = "正在同步…";
  else if (sync.lastError !== null) {
    text = "同步失败";
    title = `同步失败：${error_text(sync.lastError, ERROR_TEXT_RULES.sync)}`;
  }
  return (
    <button
      type="button"
      className="nb-statusbar-item nb-statusbar-sync"
      title={title}
      data-testid="status-sync"
      onClick={onClick}
    >
      {sync.running && <RefreshCw size={12} aria-hidden className="nb-sync-spin" />}
      {text}
    </button>
  );
}
