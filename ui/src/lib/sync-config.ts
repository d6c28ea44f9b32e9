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
  encrypted: boolean;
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
};
