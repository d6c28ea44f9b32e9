// The dialog's " 导出当前页面" tab: one card per format for the target page, its Markdown source
// and the way to the whole-workspace archive.
import { useEffect, useState } from "react";
import { is_desktop_shell } from "../../lib/bridge";
import { copy_text } from "../../lib/clipboard";
import { download_text } from "../../lib/download";
import { EXPORT_FORMATS, type ExportFormatId } from "./export-formats";
import type { ExportData, ExportTarget } from "./use-page-export";

const COPIED_MS = 1800;

export interface ExportTabProps {
  target: ExportTarget | null;
  data: ExportData | null;
  onExport: (pageId: string, format: ExportFormatId) => void;
  onOpenBackupSettings: () => void;
  onClose: () => void;
}

export function ExportTab(props: ExportTabProps) {
  const [showSource, setShowSource] = useState(false);
  const [copied, setCopied] = useState(false);
  const { target, data } = props;
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const choose = (format: ExportFormatId) => {
    if (target === null) return;
    // A browser has no writers: the Markdown already loaded is the file.
    props.onClose();
    if (format === "md" && !is_desktop_shell()) {
      if (data !== null)
        download_text(data.filename || "vorpen-page.md", data.markdown, "text/markdown");
    } else props.onExport(target.id, format);
  };

  return (
    <section className="nb-export">
      {target === null ? (
        <p className="nb-empty-note">先在左侧打开一篇页面，再来这里导出。</p>
      ) : (
        <>
          <div className="nb-export-head">
            <span>导出页面</span>
            <strong>{target.title}</strong>
          </div>
          <div className="nb-export-cards">
            {EXPORT_FORMATS.map((format) => (
              <button
                key={format.id}
                type="button"
                className="nb-export-card"
                disabled={format.id === "md" && data === null}
                onClick={() => choose(format.id)}
              >
                <span className="nb-export-card-name">
                  {format.name} <small>{format.extension}</small>
                </span>
                <span className="nb-export-card-desc">{format.description}</span>
              </button>
            ))}
          </div>
          <div className="nb-export-source-bar">
            <button
              type="button"
              className="nb-btn"
              aria-expanded={showSource}
              onClick={() => setShowSource(!showSource)}
            >
              Markdown 源码
            </button>
            <button
              type="button"
              className="nb-btn"
              disabled={data === null}
              onClick={() =>
                data !== null && void copy_text(data.markdown).then((done) => setCopied(done))
              }
            >
              {copied ? "已复制到剪贴板" : " 复制 Markdown"}
            </button>
          </div>
          {showSource && (
            <textarea
              className="nb-export-source"
              readOnly
              aria-label="Markdown 源码"
              value={data === null ? "正在读取…" : data.markdown}
            />
          )}
        </>
      )}
      <button
        type="button"
        className="nb-link-btn nb-export-backup"
        onClick={props.onOpenBackupSettings}
      >
        想导出整个工作区？到「偏好设置 → 备份与数据安全」整库导出为 ZIP
      </button>
    </section>
  );
}
