// Sync commands. Outside the desktop shell there is nothing to sync: the configuration reads as
// local only, saving refuses and a run answers nothing.
import { invoke_command, is_desktop_shell } from "../bridge";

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

export interface SyncConfigInput {
  mode?: SyncMode;
  folder?: string;
  webdavUrl?: string;
  webdavUser?: string;
  webdavPassword?: string;
  serverUrl?: string;
  passphrase?: string;
  autoSync?: boolean;
  intervalMinutes?: number;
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

const DESKTOP_ONLY = "同步仅支持桌面客户端";

export async function get_sync_config(): Promise<SyncConfig> {
  if (!is_desktop_shell()) return LOCAL_ONLY_CONFIG;
  return invoke_command<SyncConfig>("x_c0");
}

export async function set_sync_config(input: SyncConfigInput): Promise<SyncConfig> {
  if (!is_desktop_shell()) throw new Error(DESKTOP_ONLY);
  return invoke_command<SyncConfig>("x_c1", { input });
}

export async function run_sync(): Promise<SyncReport | null> {
  if (!is_desktop_shell()) return null;
  return invoke_command<SyncReport | null>("x_c2");
}
