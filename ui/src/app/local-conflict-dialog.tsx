// Asks what to do with a save refused because another program changed the file meanwhile.
import { Modal } from "../components/modal";
import { last_segment } from "../lib/local-paths";
import type { ConflictResolution } from "./use-local-conflict";

function ignore(): void {}

export function LocalConflictDialog({ resolution }: { resolution: ConflictResolution }) {
  const { current, busy } = resolution;
  if (current === null) return null;
  return (
    // Only one of the three actions ends it: Escape and the backdrop do nothing.
    <Modal
      label="文件已在别处被修改"
      role="alertdialog"
      onClose={ignore}
      closeDisabled
      className="nb-modal-card nb-conflict-card"
    >
      <h2 className="nb-modal-title">文件已在别处被修改</h2>
      <p className="nb-conflict-text">
        「{last_segment(current.filePath)}
        」在你编辑期间被其他程序改过（例如另一个编辑器或同步盘）。为避免互相覆盖，你的改动还没有写入。
      </p>
      <div className="nb-conflict-actions">
        <button
          type="button"
          className="nb-btn"
          disabled={busy}
          onClick={() => void resolution.save_copy()}
        >
          把我的版本另存为…
        </button>
        <button
          type="button"
          className="nb-btn"
          disabled={busy}
          onClick={() => void resolution.load_disk()}
        >
          载入磁盘上的版本
        </button>
        <button
          type="button"
          className="nb-btn nb-btn-danger"
          disabled={busy}
          onClick={() => void resolution.keep_mine()}
        >
          用我的版本覆盖
        </button>
      </div>
      <p className="nb-conflict-hint">「载入磁盘上的版本」会丢弃你尚未写入的改动。</p>
    </Modal>
  );
}
