// The outline beside the page: its headings, the one the reader is in marked.
import { useMemo } from "react";
import type { Block } from "../../lib/types";
import { active_outline_id, outline_entries, outline_title, type OutlineEntry } from "./outline";
import "./views.css";

interface OutlinePanelProps {
  blocks: readonly Block[];
  focusedBlockId: string | null;
  onChoose: (entry: OutlineEntry) => void;
}

export function OutlinePanel({ blocks, focusedBlockId, onChoose }: OutlinePanelProps) {
  const entries = useMemo(() => outline_entries(blocks), [blocks]);
  const active = active_outline_id(blocks, entries, focusedBlockId);
  return (
    <aside className="nb-editor-outline-panel" aria-label="文档大纲目录">
      <div className="nb-editor-outline-head">
        <span>大纲目录</span>
        <span className="nb-editor-outline-count">{entries.length}</span>
      </div>
      {entries.length === 0 ? (
        <p className="nb-editor-outline-empty">
          文档暂无标题结构。在正文输入 <code>#</code>、<code>##</code> 或 <code>###</code>{" "}
          加空格即可自动生成大纲。
        </p>
      ) : (
        <nav className="nb-editor-outline-list">
          {entries.map((entry) => (
            <button
              key={entry.blockId}
              type="button"
              className={`nb-editor-outline-item is-level-${entry.level}${
                entry.blockId === active ? " is-active" : ""
              }`}
              onClick={() => onChoose(entry)}
            >
              {outline_title(entry)}
            </button>
          ))}
        </nav>
      )}
    </aside>
  );
}
