// The recently opened local files at the foot of the workspace section.
import { useState } from "react";
import { same_path } from "../../lib/local-paths";
import type { RecentFile } from "../../lib/recent-files";

const SHOWN_RECENT_FILES = 8;

export interface RecentFilesProps {
  files: readonly RecentFile[];
  activePath: string | null;
  onOpen: (path: string) => void;
  onRemove: (path: string) => void;
  onOpenDialog: () => void;
}

export function RecentFiles({
  files,
  activePath,
  onOpen,
  onRemove,
  onOpenDialog,
}: RecentFilesProps) {
  const [open, setOpen] = useState(true);
  if (files.length === 0) return null;
  return (
    <div className="nb-recent-files" aria-label="最近打开的文件">
      <div className="nb-recent-files-header">
        <button
          type="button"
          className="nb-recent-files-toggle"
          aria-expanded={open}
          onClick={() => setOpen(!open)}
        >
          {open ? "▾" : "▸"} 最近打开的文件
        </button>
        <button
          type="button"
          className="nb-link-btn"
          title="打开文件 (Ctrl+O)"
          onClick={onOpenDialog}
        >
          打开…
        </button>
      </div>
      {open &&
        files.slice(0, SHOWN_RECENT_FILES).map((file) => {
          const active = activePath !== null && same_path(activePath, file.filePath);
          return (
            <div
              key={file.filePath}
              className={`nb-tree-row nb-flat-row nb-recent-file ${active ? "is-active" : ""}`}
              role="button"
              tabIndex={0}
              title={file.filePath}
              data-recent-path={file.filePath}
              onClick={() => onOpen(file.filePath)}
              onKeyDown={(event) => {
                if (event.key === "Enter") onOpen(file.filePath);
              }}
            >
              <span className="nb-tree-icon">📝</span>
              <span className="nb-tree-title">{file.fileName || file.title}</span>
              <button
                type="button"
                className="nb-tree-action"
                title="从最近列表移除"
                aria-label="从最近列表移除"
                onClick={(event) => {
                  event.stopPropagation();
                  onRemove(file.filePath);
                }}
              >
                ×
              </button>
            </div>
          );
        })}
    </div>
  );
}
