// Search, settings, storage and backup commands.
import { invoke_command } from "../bridge";
import type { RestoreNotice } from "../restore-notice";
import type { BackupInfo, SearchHit, StorageInfo, UpdateStorageConfigInput } from "../types";

export const search_workspace = (query: string) =>
  invoke_command<SearchHit[]>("search_workspace", { query });
export const get_settings = () => invoke_command<Record<string, string>>("get_settings");
export const set_setting = (key: string, value: string) =>
  invoke_command<null>("set_setting", { key, value });

export const get_storage_info = () => invoke_command<StorageInfo>("get_storage_info");
export const update_storage_config = (input: UpdateStorageConfigInput) =>
  invoke_command<StorageInfo>("update_storage_config", { input });
export const reset_storage_to_default = (migrateExistingData = true) =>
  invoke_command<StorageInfo>("reset_storage_to_default", { migrateExistingData });
export const list_backups = () => invoke_command<BackupInfo[]>("list_backups");
export const create_backup_now = () => invoke_command<BackupInfo>("create_backup_now");
/** The storage after the restore; `restored` says what it left outside the workspace. */
export const restore_backup = (backupPath: string) =>
  invoke_command<StorageInfo & { restored?: RestoreNotice }>("restore_backup", { backupPath });
/** How many pages were written to the Markdown mirror. */
export const sync_all_pages_to_markdown = () =>
  invoke_command<number>("sync_all_pages_to_markdown");
