// "历史版本": a page's stored versions, a preview of the chosen one and its restore.
import { useEffect, useRef, useState } from "react";
import { Modal } from "../../components/modal";
import { useLatest } from "../../components/use-latest";
import {
  page_version_get,
  page_version_restore,
  page_versions_list,
  type VersionInfo,
  type VersionPreview,
} from "../../lib/commands/versions";
import { plain_error, reason_label, time_since, version_time } from "./version-times";

interface HistoryPanelProps {
  pageId: string;
  pageTitle: string;
  onClose: () => void;
  onRestored: (pageId: string) => void;
  onNotify: (text: string) => void;
}

function Preview({ preview }: { preview: VersionPreview }) {
  if (preview.isDatabase) {
    const columns = preview.columnNames.length === 0 ? "无列" : preview.columnNames.join("、");
    return <p className="nb-history-block">{`表格：${columns}，共 ${preview.rowCount} 行`}</p>;
  }
  if (preview.blocks.length === 0) return <p className="nb-history-empty">（空白页面）</p>;
  return (
    <>
      {preview.blocks.map((block, index) => (
        <p key={index} className={`nb-history-block is-${block.blockType}`}>
          {block.text === "" ? " " : block.text}
        </p>
      ))}
    </>
  );
}

export function HistoryPanel(props: HistoryPanelProps) {
  const { pageId } = props;
  const [versions, setVersions] = useState<VersionInfo[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [preview, setPreview] = useState<VersionPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [restoring, setRestoring] = useState(false);
  const latestSelection = useRef<string | null>(null);
  // Ages are counted from when the panel opened.
  const [now] = useState(() => Date.now());

  const select = (versionId: string) => {
    latestSelection.current = versionId;
    setSelected(versionId);
    setPreview(null);
    page_version_get(versionId).then(
      (answer) => latestSelection.current === versionId && setPreview(answer),
      (failure: unknown) => latestSelection.current === versionId && setError(plain_error(failure)),
    );
  };
  const selectRef = useLatest(select);

  useEffect(() => {
    let current = true;
    page_versions_list(pageId).then(
      (listed) => {
        if (!current) return;
        setVersions(listed);
        const first = listed[0];
        if (first !== undefined) selectRef.current(first.id);
      },
      (failure: unknown) => {
        if (!current) return;
        setVersions([]);
        setError(plain_error(failure));
      },
    );
    return () => {
      current = false;
    };
  }, [pageId, selectRef]);

  const restore = () => {
    if (selected === null || restoring) return;
    setRestoring(true);
    setError(null);
    page_version_restore(selected).then(
      (restoredId) => {
        props.onRestored(restoredId);
        props.onNotify("已恢复到所选版本，恢复前的内容也保存在历史里");
        props.onClose();
      },
      (failure: unknown) => {
        setError(plain_error(failure));
        setRestoring(false);
      },
    );
  };

  return (
    <Modal
      label="历史版本"
      onClose={props.onClose}
      closeDisabled={restoring}
      className="nb-modal-card is-wide nb-history-card"
    >
      <header className="nb-modal-header">
        <h2 className="nb-modal-title">{`历史版本 · ${props.pageTitle || "无标题"}`}</h2>
        <button type="button" className="nb-btn" onClick={props.onClose} disabled={restoring}>
          关闭
        </button>
      </header>
      {error !== null && (
        <div className="nb-history-error" role="alert">
          {error}
        </div>
      )}
      <div className="nb-history-body">
        <div className="nb-history-list" role="listbox" aria-label="版本列表">
          {versions === null && <div className="nb-history-note">正在读取…</div>}
          {versions !== null && versions.length === 0 && (
            <div className="nb-history-note">
              还没有历史版本。编辑这篇笔记后，每隔约 10 分钟会自动保存一份。
            </div>
          )}
          {versions?.map((version) => (
            <div
              key={version.id}
              role="option"
              tabIndex={0}
              aria-selected={version.id === selected}
              className={`nb-history-item ${version.id === selected ? "is-active" : ""}`}
              onClick={() => select(version.id)}
              onKeyDown={(event) => {
                if (event.key === "Enter" || event.key === " ") select(version.id);
              }}
            >
              <div className="nb-history-time">{version_time(version.createdAt)}</div>
              <div className="nb-history-meta">
                {`${time_since(version.createdAt, now)} · ${reason_label(version.reason)}`}
              </div>
            </div>
          ))}
        </div>
        <div className="nb-history-preview" data-testid="history-preview" data-i18n-skip="">
          {preview !== null && (
            <>
              <h3 className="nb-history-title">
                {preview.icon} {preview.meta.title || "无标题"}
              </h3>
              <Preview preview={preview} />
              <p className="nb-history-note">恢复前会先保存当前内容，可以随时再恢复回来。</p>
              <button
                type="button"
                className="nb-btn nb-btn-primary"
                disabled={restoring}
                onClick={restore}
              >
                {restoring ? "正在恢复…" : "恢复此版本"}
              </button>
            </>
          )}
          {preview === null && versions !== null && versions.length > 0 && selected === null && (
            <p className="nb-history-note">选择左侧的版本查看内容</p>
          )}
        </div>
      </div>
    </Modal>
  );
}
