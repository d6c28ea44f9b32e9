// The sync configuration as the back end writes it, and how it reads where nothing syncs (outside
// the desktop shell).

export type SyncMode = "local" | "folder" | "webdav" | "server";

export interface SyncReport {
  uploaded: number;
  downloaded: number;
  deletedLocal: number;
  deletedRemote: number;
  conflicts: number;
  conflictTitles: string[];
  /** Pages a deletion on another device moved to this device's trash. */
  trashedTitles?: string[];
  encrypted: boolean;
}

/** What a report says of the pages it moved to the trash, or null when there are none. */
export function trashed_text(report: SyncReport): string | null {
  const titles = report.trashedTitles ?? [];
  if (titles.length === 0) return null;
  const named = titles
    .slice(0, 3)
    .map((title) => (title === "" ? "无标题" : title))
    .join("、");
  const more = titles.length > 3 ? " 等" : "";
  return `${titles.length} 个页面已在其他设备删除，已移到回收站：${named}${more}`;
}

export interface SyncConfig {
  mode: SyncMode;
  folder: string;
  webdavUrl: string;
  webdavUser: string;
  hasWebdavPassword: boolean;
  serverUrl: string;
  serverEmail: string;
  serverLoggedIn: boolean;
  hasPassphrase: boolean;
  autoSync: boolean;
  intervalMinutes: number;
  lastAt: string | null;
  lastReport: SyncReport | null;
  lastError: string | null;
  /** Why a stored password or token could not be read (it then reads as not set). */
  credentialError: string | null;
}

export const LOCAL_ONLY_CONFIG: SyncConfig = {
  mode: "local",
  folder: "",
  webdavUrl: "",
  webdavUser: "",
  hasWebdavPassword: false,
  serverUrl: "",
  serverEmail: "",
  serverLoggedIn: false,
  hasPassphrase: false,
  autoSync: false,
  intervalMinutes: 5,
  lastAt: null,
  lastReport: null,
  lastError: null,
  credentialError: null,
};
