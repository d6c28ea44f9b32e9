// What the sync section and the status bar say about a configuration.
import type { SyncConfig, SyncMode, SyncReport } from "../lib/commands/sync";

export const SYNC_MODES: { id: SyncMode; label: string; description: string }[] = [
  { id: "local", label: "仅本地", description: "笔记只保存在这台电脑" },
  { id: "folder", label: "网盘文件夹", description: "坚果云、OneDrive、iCloud 等同步盘里的文件夹" },
  { id: "webdav", label: "WebDAV", description: "坚果云、Nextcloud、群晖等 WebDAV 服务" },
  { id: "server", label: "自建服务器", description: "部署 Quirlo 同步服务器，数据完全自己掌握" },
];

/** The fields of the section, as typed. */
export interface SyncDraft {
  mode: SyncMode;
  folder: string;
  webdavUrl: string;
  webdavUser: string;
  webdavPassword: string;
  serverUrl: string;
}

export function draft_of(config: SyncConfig): SyncDraft {
  return {
    mode: config.mode,
    folder: config.folder,
    webdavUrl: config.webdavUrl,
    webdavUser: config.webdavUser,
    webdavPassword: "",
    serverUrl: config.serverUrl,
  };
}

export function draft_changed(draft: SyncDraft, config: SyncConfig): boolean {
  return (
    draft.mode !== config.mode ||
    draft.folder !== config.folder ||
    draft.webdavUrl !== config.webdavUrl ||
    draft.webdavUser !== config.webdavUser ||
    draft.webdavPassword !== "" ||
    draft.serverUrl !== config.serverUrl
  );
}

/** Why the draft cannot be saved, or null. */
export function draft_problem(draft: SyncDraft): string | null {
  if (draft.mode === "folder" && draft.folder.trim() === "") return "请选择用于同步的文件夹";
  if (draft.mode === "webdav" && draft.webdavUrl.trim() === "") return "请填写 WebDAV 地址";
  if (draft.mode === "server" && draft.serverUrl.trim() === "") return "请填写服务器地址";
  return null;
}

/** The last report: what moved, whether it was sealed, and the first conflict copies. */
export function report_text(report: SyncReport): string {
  let text = `上传 ${report.uploaded} · 下载 ${report.downloaded}`;
  const deleted = report.deletedLocal + report.deletedRemote;
  if (deleted > 0) text += ` · 删除 ${deleted}`;
  if (report.encrypted) text += " · 已加密";
  return text;
}

export function conflicts_text(report: SyncReport): string | null {
  if (report.conflicts <= 0) return null;
  const titles = report.conflictTitles.slice(0, 3).join("、");
  const more = report.conflictTitles.length > 3 ? " 等" : "";
  return `${report.conflicts} 处冲突，另一份已保存为：${titles}${more}`;
}
