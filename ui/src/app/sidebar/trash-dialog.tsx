// The trash: filter, restore, delete for good, and empty it after a second press.
import { useState } from "react";
import { Modal } from "../../components/modal";
import { PageIcon } from "../../components/page-icon";
import type { Page } from "../../lib/types";

interface TrashDialogProps {
  trash: Page[];
  onRestore: (id: string) => void;
  onDelete: (id: string) => void;
  onEmpty: () => void;
  onClose: () => void;
}

export function TrashDialog({ trash, onRestore, onDelete, onEmpty, onClose }: TrashDialogProps) {
  const [filter, setFilter] = useState("");
  const [confirming, setConfirming] = useState(false);
  const wanted = filter.trim().toLowerCase();
  const shown = trash.filter((page) => page.title.toLowerCase().includes(wanted));
  return (
    <Modal label="回收站" onClose={onClose} className="nb-trash-dialog">
      <header className="nb-modal-header">
        <h2 className="nb-modal-title">回收站 ({trash.length})</h2>
        {trash.length > 0 && (
          <button
            type="button"
            className="nb-btn nb-btn-danger"
            onClick={() => {
              if (!confirming) {
                setConfirming(true);
                return;
              }
              setConfirming(false);
              onEmpty();
            }}
          >
            {confirming ? "确认彻底清空？" : "清空回收站"}
          </button>
        )}
        <button type="button" className="nb-icon-btn" aria-label="关闭" onClick={onClose}>
          ×
        </button>
      </header>
      <input
        className="nb-input"
        placeholder="在回收站中筛选已删除页面..."
        value={filter}
        data-autofocus=""
        onChange={(event) => setFilter(event.target.value)}
      />
      <div className="nb-trash-list">
        {trash.length === 0 && <p className="nb-empty-note">回收站为空，删除的页面会暂存在这里</p>}
        {trash.length > 0 && shown.length === 0 && (
          <p className="nb-empty-note">没有匹配的已删除页面</p>
        )}
        {shown.map((page) => (
          <div key={page.id} className="nb-trash-row" data-trash-id={page.id}>
            <PageIcon icon={page.icon} />
            <div className="nb-trash-text">
              {page.title ? (
                <div className="nb-trash-title" data-i18n-skip="">
                  {page.title}
                </div>
              ) : (
                <div className="nb-trash-title">无标题</div>
              )}
              <div className="nb-trash-time">
                删除时间：{page.updatedAt.slice(0, 16).replace("T", " ")}
              </div>
            </div>
            <button
              type="button"
              className="nb-btn"
              title="还原至工作区"
              onClick={() => onRestore(page.id)}
            >
              还原
            </button>
            <button
              type="button"
              className="nb-btn nb-btn-danger"
              title="彻底删除，不可恢复"
              onClick={() => onDelete(page.id)}
            >
              永久删除
            </button>
          </div>
        ))}
      </div>
    </Modal>
  );
}
