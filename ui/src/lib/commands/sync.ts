// Sync commands. Outside the desktop shell there is nothing to sync: the configuration reads as
// local only, saving refuses and a run answers nothing.
import { invoke_command, is_desktop_shell } from "../bridge";
import { LOCAL_ONLY_CONFIG, type SyncConfig, type SyncMode, type SyncReport } from "../sync-config";

export { LOCAL_ONLY_CONFIG, type SyncConfig, type SyncMode, type SyncReport } from "../sync-config";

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
