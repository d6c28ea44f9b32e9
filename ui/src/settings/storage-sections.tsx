// Storage and backup sections. Every action that changes the data folder first writes all pending
// saves; when that fails the change is not made, so no edit is left behind in the old folder.
import { useState } from "react";
import {
  create_backup_now,
  list_backups,
  reset_storage_to_default,
  restore_backup,
  update_storage_config,
} from "../lib/commands/workspace";
import { Modal } from "../components/modal";
import { downloaded_name, is_desktop_shell } from "../lib/bridge";
import { export_workspace_zip_dialog } from "../lib/commands/export";
import { backup_time_text, format_backup_time, restore_notice_lines } from "../lib/restore-notice";
import { SAVE_FAILED_MESSAGE } from "../lib/save-queue";
import type { BackupInfo, StorageInfo, UpdateStorageConfigInput } from "../lib/types";
import {
  FolderLine,
  MirrorCard,
  PastedImagesCard,
  ShellIntegrationCard,
  StorageModeLines,
  browse_start,
  choose_folder,
  open_folder,
} from "./storage-cards";
import { message_of, type StorageContext } from "./section-context";

export function format_size(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(2)} MB`;
}

/** Flushes, then changes the folder; a failed flush or change shows `failure` + its message. */
export async function change_folder<Info extends StorageInfo>(
  context: StorageContext,
  failure: string,
  change: () => Promise<Info>,
  done: (info: Info) => void,
) {
  if (!(await context.flushBeforeChange())) {
    context.setBanner({ kind: "error", text: `${failure}${SAVE_FAILED_MESSAGE}` });
    return;
  }
  try {
    const info = await change();
    context.onStorageChanged(info, true);
    context.setBackups(await list_backups().catch(() => context.backups));
    done(info);
  } catch (error) {
    context.setBanner({ kind: "error", text: `${failure}${message_of(error)}` });
  }
}

export function StorageSection({ context }: { context: StorageContext }) {
  const [path, setPath] = useState("");
  const [migrate, setMigrate] = useState(true);
  const { storage, busy } = context;
  const apply = () =>
    context.run("apply-dir", () =>
      change_folder(
        context,
        "更改存储目录失败：",
        () => update_storage_config({ activeDataDir: path.trim(), migrateExistingData: migrate }),
        (info) => {
          context.setBanner({
            kind: "success",
            text: `存储路径已切换至 ${info.activeDataDir}${migrate ? "（已完成现有数据无缝迁移）" : ""}`,
          });
          context.showToast("数据存储目录已更新");
        },
      ),
    );
  const reset = () =>
    context.run("reset-dir", () =>
      change_folder(
        context,
        "恢复默认路径失败：",
        () => reset_storage_to_default(migrate),
        (info) => {
          context.setBanner({ kind: "success", text: `已恢复便携默认目录：${info.activeDataDir}` });
          context.showToast("已恢复软件同目录便携存储");
        },
      ),
    );
  const browse = async () => {
    const chosen = await choose_folder(
      context,
      browse_start(path, storage?.activeDataDir ?? ""),
      "选择 栖页 (Quirlo) 数据存储根目录",
      "当前为浏览器预览环境，可直接在上方输入框填写自定义目录路径测试迁移。",
    );
    if (chosen !== null) setPath(chosen);
  };
  return (
    <div className="nb-storage">
      <h3 className="nb-settings-heading">便携式存储与自定义路径管理</h3>
      {storage !== null && <StorageModeLines storage={storage} />}
      <ShellIntegrationCard context={context} />
      <div className="nb-storage-card">
        <div className="nb-storage-label">当前数据存储目录</div>
        <div className="nb-storage-actions">
          <code className="nb-storage-path" data-testid="active-data-dir">
            {storage?.activeDataDir ?? ""}
          </code>
          {storage !== null && (
            <button
              type="button"
              className="nb-link-btn"
              onClick={() => open_folder(context, storage.activeDataDir)}
            >
              在文件管理器中打开
            </button>
          )}
        </div>
        <div className="nb-storage-actions">
          <input
            className="nb-input"
            placeholder="例如 /home/me/MyKnowledgeBase/data"
            aria-label="新的数据存储目录"
            value={path}
            onChange={(event) => setPath(event.target.value)}
          />
          <button type="button" className="nb-btn" onClick={() => void browse()}>
            浏览选择文件夹...
          </button>
        </div>
        <label className="nb-check">
          <input
            type="checkbox"
            checked={migrate}
            onChange={(event) => setMigrate(event.target.checked)}
          />
          切换路径时自动迁移现有数据库、.md 镜像与图片资源
        </label>
        <div className="nb-storage-actions">
          <button
            type="button"
            className="nb-btn nb-btn-primary"
            disabled={busy !== null || path.trim() === ""}
            onClick={() => void apply()}
          >
            {busy === "apply-dir" ? "正在迁移并切换..." : "更改路径并迁移现有数据"}
          </button>
          <button
            type="button"
            className="nb-btn"
            disabled={busy !== null}
            onClick={() => void reset()}
          >
            恢复默认（当前软件所在目录）
          </button>
        </div>
      </div>
      {storage !== null && (
        <div className="nb-storage-card">
          <FolderLine context={context} label="本地笔记数据" path={storage.dbFilePath} />
          <div className="nb-storage-note">
            {format_size(storage.dbSizeBytes)} · {storage.pageCount} 页 / {storage.blockCount} 块
          </div>
          <FolderLine context={context} label="图片附件目录" path={storage.assetsDir} />
          <FolderLine context={context} label="自动快照目录 (backups)" path={storage.backupsDir} />
        </div>
      )}
      {storage !== null && (
        <MirrorCard key={storage.markdownSyncDir} context={context} storage={storage} />
      )}
      {storage !== null && (
        <PastedImagesCard
          context={context}
          storage={storage}
          editorMode={context.editorImageMode}
          setEditorMode={context.setEditorImageMode}
        />
      )}
    </div>
  );
}

/** The archive's suggested name, dated by today in UTC. */
export function workspace_zip_name(now: Date): string {
  return `vorpen-workspace-${now.toISOString().slice(0, 10)}.zip`;
}

export function BackupSection({ context }: { context: StorageContext }) {
  const { backups, busy } = context;
  const create = () =>
    context.run("create-backup", async () => {
      try {
        const backup = await create_backup_now();
        context.setBackups(await list_backups());
        context.setBanner({
          kind: "success",
          text: `已创建数据库快照：${backup.filename} (${format_size(backup.sizeBytes)})`,
        });
        context.showToast("数据库备份快照已创建");
      } catch (error) {
        context.setBanner({ kind: "error", text: `创建备份失败：${message_of(error)}` });
      }
    });
  const [asking, setAsking] = useState<BackupInfo | null>(null);
  const restore = (backup: BackupInfo) =>
    context.run(`restore-${backup.filename}`, () =>
      change_folder(
        context,
        "还原备份失败：",
        () => restore_backup(backup.fullPath),
        (info) => {
          context.setBanner({
            kind: "success",
            text: `已一键还原至快照「${backup.filename}」。`,
            more: info.restored === undefined ? [] : restore_notice_lines(info.restored),
          });
          context.showToast("已还原备份快照并刷新工作区");
        },
      ),
    );
  const export_zip = () =>
    context.run("export-zip", async () => {
      try {
        const path = (await export_workspace_zip_dialog(workspace_zip_name(new Date()))).savedPath;
        if (!path) return;
        const name = downloaded_name(path);
        const text =
          name !== null
            ? `整库 Markdown + CSV 压缩包已下载：${name}`
            : `整库 Markdown + CSV 压缩包已导出：${path}`;
        context.setBanner({ kind: "success", text });
        context.showToast("整库 ZIP 导出成功");
      } catch (error) {
        context.setBanner({ kind: "error", text: `整库导出失败：${message_of(error)}` });
      }
    });
  const configure = (input: UpdateStorageConfigInput) =>
    void update_storage_config(input).then(
      (info) => context.onStorageChanged(info, false),
      (error: unknown) => context.setBanner({ kind: "error", text: message_of(error) }),
    );
  return (
    <div className="nb-backup">
      <h3 className="nb-settings-heading">滚动快照备份与整库安全导出</h3>
      {context.storage !== null && (
        <>
          <label className="nb-check nb-settings-row">
            <input
              type="checkbox"
              checked={context.storage.autoBackupOnLaunch}
              onChange={(event) => configure({ autoBackupOnLaunch: event.target.checked })}
            />
            启动软件时自动创建安全备份
          </label>
          <label className="nb-settings-row">
            <span>最大保留历史快照数量</span>
            <select
              className="nb-select"
              aria-label="最大保留历史快照数量"
              value={context.storage.maxBackups}
              onChange={(event) => configure({ maxBackups: Number(event.target.value) })}
            >
              {[5, 10, 20].map((count) => (
                <option key={count} value={count}>{`${count} 份`}</option>
              ))}
            </select>
          </label>
        </>
      )}
      <button
        type="button"
        className="nb-btn nb-btn-primary"
        disabled={busy !== null}
        onClick={() => void create()}
      >
        {busy === "create-backup" ? "正在创建快照..." : "立即创建备份"}
      </button>
      <button
        type="button"
        className="nb-btn"
        disabled={busy !== null}
        onClick={() => void export_zip()}
      >
        {busy === "export-zip" ? "正在打包 ZIP..." : "整库导出为 Markdown ZIP 包"}
      </button>
      {context.storage !== null && (
        <button
          type="button"
          className="nb-btn"
          onClick={() =>
            context.storage !== null && open_folder(context, context.storage.backupsDir)
          }
        >
          {" 打开备份目录"}
        </button>
      )}
      <div className="nb-backup-list-head">
        <span>可用历史备份快照 ({backups.length})</span>
        <button
          type="button"
          className="nb-link-btn"
          onClick={() => void list_backups().then(context.setBackups, () => {})}
        >
          刷新列表
        </button>
      </div>
      {backups.length === 0 && (
        <p className="nb-empty-note">
          暂无历史快照，点击上方「立即创建备份」生成第一份时间点快照。
        </p>
      )}
      {backups.map((backup) => (
        <div key={backup.fullPath} className="nb-backup-row">
          <div>
            <div className="nb-backup-name">{backup.filename}</div>
            <div className="nb-backup-meta">
              {format_backup_time(backup.createdAt)} · {format_size(backup.sizeBytes)}
            </div>
          </div>
          <button
            type="button"
            className="nb-btn"
            disabled={busy !== null}
            onClick={() => setAsking(backup)}
          >
            {busy === `restore-${backup.filename}` ? "还原中..." : "一键还原此备份"}
          </button>
        </div>
      ))}
      {asking !== null && (
        <RestoreQuestion
          backup={asking}
          onAnswer={(yes) => {
            setAsking(null);
            if (yes) void restore(asking);
          }}
        />
      )}
    </div>
  );
}

/** Asked once before a backup replaces the workspace. */
function RestoreQuestion({
  backup,
  onAnswer,
}: {
  backup: BackupInfo;
  onAnswer: (yes: boolean) => void;
}) {
  return (
    <Modal
      label="还原此备份？"
      role="alertdialog"
      onClose={() => onAnswer(false)}
      className="nb-restore-question"
    >
      <h2 className="nb-modal-title">还原此备份？</h2>
      <p data-i18n-skip>{backup.filename}</p>
      <p>{backup_time_text(backup)}</p>
      <p>
        {is_desktop_shell()
          ? "还原前，当前工作区会先另存为一份名称以 -pre-restore.db 结尾的备份，还原后会告诉你它的位置。"
          : "当前工作区的内容会被这个备份替换。"}
      </p>
      <div className="nb-restore-question-actions">
        <button type="button" className="nb-btn" onClick={() => onAnswer(false)}>
          取消
        </button>
        <button
          type="button"
          className="nb-btn nb-btn-primary"
          data-autofocus
          onClick={() => onAnswer(true)}
        >
          还原
        </button>
      </div>
    </Modal>
  );
}
