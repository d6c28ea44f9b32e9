// Storage settings, backups and knowledge-base switches of the browser runtime. Folders and files
// here are names in local storage that only look like paths.
import type { BackupInfo, KbStatus, StorageInfo, UpdateStorageConfigInput } from "../types";
import { is_record, now_iso, read_json, utf8_length, write_json } from "./local-store";
import { when_members_parsed } from "./store-parts";
import { browser_store_size, load_browser_store, replace_browser_store } from "./workspace-store";

export const STORAGE_CONFIG_KEY = "vorpen_desktop_storage_cfg_v1";
export const BACKUPS_KEY = "vorpen_desktop_backups_v1";
export const KB_SWITCHES_KEY = "quirlo_kb_browser_v1";

export const BROWSER_EXE_DIR = "C:\\Quirlo";
export const BROWSER_DATA_DIR = "C:\\Quirlo\\data";

export interface BrowserStorageSettings {
  activeDataDir: string;
  markdownSyncDir: string;
  autoSyncMarkdown: boolean;
  imageSaveMode: string;
  autoBackupOnLaunch: boolean;
  maxBackups: number;
}

/** `base` and `name` joined with one backslash. */
export function browser_path_join(base: string, name: string): string {
  const head = base.trim().replace(/\//g, "\\").replace(/\\+$/, "");
  const tail = name.trim().replace(/\//g, "\\").replace(/^\\+/, "");
  return `${head}\\${tail}`;
}

export function same_browser_path(a: string, b: string): boolean {
  const clean = (path: string) =>
    path.trim().replace(/\//g, "\\").replace(/\\+$/, "").toLowerCase();
  return clean(a) === clean(b);
}

function text_or_blank(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

export function load_browser_storage_settings(): BrowserStorageSettings {
  const stored = read_json(STORAGE_CONFIG_KEY);
  const value = is_record(stored) ? stored : {};
  const activeDataDir = text_or_blank(value.activeDataDir) || BROWSER_DATA_DIR;
  const max = value.maxBackups;
  return {
    activeDataDir,
    markdownSyncDir:
      text_or_blank(value.markdownSyncDir) || browser_path_join(activeDataDir, "pages"),
    autoSyncMarkdown: value.autoSyncMarkdown !== false,
    imageSaveMode: value.imageSaveMode === "base64" ? "base64" : "assets",
    autoBackupOnLaunch: value.autoBackupOnLaunch !== false,
    maxBackups: typeof max === "number" && Number.isFinite(max) && max > 0 ? max : 10,
  };
}

export function get_storage_info(): StorageInfo {
  const settings = load_browser_storage_settings();
  const store = load_browser_store();
  const live = new Set(store.pages.filter((page) => !page.isTrashed).map((page) => page.id));
  const size = browser_store_size();
  const info: StorageInfo = {
    exeDir: BROWSER_EXE_DIR,
    defaultDataDir: BROWSER_DATA_DIR,
    activeDataDir: settings.activeDataDir,
    dbFilePath: browser_path_join(settings.activeDataDir, "quirlo.db"),
    markdownSyncDir: settings.markdownSyncDir,
    assetsDir: browser_path_join(settings.activeDataDir, "assets"),
    backupsDir: browser_path_join(settings.activeDataDir, "backups"),
    isDefaultPortableDir: same_browser_path(settings.activeDataDir, BROWSER_DATA_DIR),
    exeDirWritable: true,
    autoSyncMarkdown: settings.autoSyncMarkdown,
    imageSaveMode: settings.imageSaveMode,
    autoBackupOnLaunch: settings.autoBackupOnLaunch,
    maxBackups: settings.maxBackups,
    dbSizeBytes: 0,
    pageCount: live.size,
    blockCount: 0,
  };
  // The window reads this answer at start but shows the size and the block count only in the
  // settings. The count is of the blocks as they were asked about: taken before anything can
  // change them once they are parsed.
  let blocks: number | null = null;
  const count = () => (blocks ??= store.blocks.filter((block) => live.has(block.pageId)).length);
  when_members_parsed(store, count);
  Object.defineProperty(info, "dbSizeBytes", { get: size, enumerable: true });
  Object.defineProperty(info, "blockCount", { get: count, enumerable: true });
  return info;
}

export function update_storage_config(input: UpdateStorageConfigInput): StorageInfo {
  const old = load_browser_storage_settings();
  const next = { ...old };
  const active = text_or_blank(input.activeDataDir);
  if (active !== "") {
    next.activeDataDir = active;
    const followed = same_browser_path(
      old.markdownSyncDir,
      browser_path_join(old.activeDataDir, "pages"),
    );
    if (text_or_blank(input.markdownSyncDir) === "" && followed) {
      next.markdownSyncDir = browser_path_join(active, "pages");
    }
  }
  const sync = text_or_blank(input.markdownSyncDir);
  if (sync !== "") next.markdownSyncDir = sync;
  if (typeof input.autoSyncMarkdown === "boolean") next.autoSyncMarkdown = input.autoSyncMarkdown;
  if (typeof input.imageSaveMode === "string") next.imageSaveMode = input.imageSaveMode;
  if (typeof input.autoBackupOnLaunch === "boolean")
    next.autoBackupOnLaunch = input.autoBackupOnLaunch;
  if (typeof input.maxBackups === "number" && input.maxBackups > 0)
    next.maxBackups = input.maxBackups;
  write_json(STORAGE_CONFIG_KEY, next);
  return get_storage_info();
}

export function reset_storage_to_default(): StorageInfo {
  const next = {
    ...load_browser_storage_settings(),
    activeDataDir: BROWSER_DATA_DIR,
    markdownSyncDir: browser_path_join(BROWSER_DATA_DIR, "pages"),
  };
  write_json(STORAGE_CONFIG_KEY, next);
  return get_storage_info();
}

interface StoredBackup {
  entry: BackupInfo;
  serializedStore: string;
}

function load_backups(): StoredBackup[] {
  const stored = read_json(BACKUPS_KEY);
  if (!Array.isArray(stored)) return [];
  return stored.filter(
    (item): item is StoredBackup =>
      is_record(item) && is_record(item.entry) && typeof item.serializedStore === "string",
  );
}

function local_stamp(date: Date): string {
  const two = (value: number) => String(value).padStart(2, "0");
  return (
    `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}-` +
    `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`
  );
}

function make_backup(filename: string): StoredBackup {
  const serializedStore = JSON.stringify(load_browser_store());
  const settings = load_browser_storage_settings();
  return {
    entry: {
      filename,
      fullPath: browser_path_join(browser_path_join(settings.activeDataDir, "backups"), filename),
      sizeBytes: utf8_length(serializedStore),
      createdAt: now_iso(),
    },
    serializedStore,
  };
}

function newest_first(backups: StoredBackup[]): BackupInfo[] {
  return backups
    .map((backup) => ({ ...backup.entry }))
    .sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
}

export function list_backups(): BackupInfo[] {
  const backups = load_backups();
  if (backups.length === 0 && load_browser_storage_settings().autoBackupOnLaunch) {
    const launch = make_backup(`backup-${local_stamp(new Date())}-launch.db`);
    try {
      write_json(BACKUPS_KEY, [launch]);
      backups.push(launch);
    } catch {
      // A launch backup that does not fit is skipped; the list stays as stored.
    }
  }
  return newest_first(backups);
}

export function create_backup_now(): BackupInfo {
  const random = Math.random().toString(36).slice(2).padEnd(3, "0").slice(0, 3);
  const backup = make_backup(`backup-${local_stamp(new Date())}-${random}.db`);
  const keep = Math.max(1, load_browser_storage_settings().maxBackups);
  // On failure the earlier backups stay as they were stored.
  write_json(BACKUPS_KEY, [backup, ...load_backups()].slice(0, keep));
  return { ...backup.entry };
}

export function restore_backup(backupPath: string): StorageInfo {
  const found = load_backups().find(
    (backup) => backup.entry.fullPath === backupPath || backup.entry.filename === backupPath,
  );
  if (found === undefined || replace_browser_store(found.serializedStore) === null) {
    throw new Error(`未找到备份快照：${backupPath}`);
  }
  return get_storage_info();
}

interface KbSwitches {
  enabled: boolean;
  includeFolders: boolean;
  showRelatedPanel: boolean;
  lastIndexedAt: string | null;
}

function load_kb_switches(): KbSwitches {
  const stored = read_json(KB_SWITCHES_KEY);
  const value = is_record(stored) ? stored : {};
  return {
    enabled: value.enabled === true,
    includeFolders: value.includeFolders !== false,
    showRelatedPanel: value.showRelatedPanel !== false,
    lastIndexedAt: typeof value.lastIndexedAt === "string" ? value.lastIndexedAt : null,
  };
}

function kb_status(switches: KbSwitches): KbStatus {
  return {
    ...switches,
    dbPath: "浏览器预览模式（本地知识库仅在桌面版可用）",
    dbExists: false,
    dbSizeBytes: 0,
    sourceCount: 0,
    eventCount: 0,
    entityCount: 0,
    indexing: false,
    lastError: null,
  };
}

/** Applies a change to the stored switches and answers the status. */
export function change_kb_switches(change: (switches: KbSwitches) => void): KbStatus {
  const switches = load_kb_switches();
  change(switches);
  write_json(KB_SWITCHES_KEY, switches);
  return kb_status(switches);
}

export const kb_get_status = (): KbStatus => kb_status(load_kb_switches());

export const kb_set_enabled = (enabled: boolean, purgeIndex: boolean): KbStatus =>
  change_kb_switches((switches) => {
    switches.enabled = enabled;
    if (enabled) switches.lastIndexedAt = now_iso();
    else if (purgeIndex) switches.lastIndexedAt = null;
  });

export const kb_set_config = (includeFolders: unknown, showRelatedPanel: unknown): KbStatus =>
  change_kb_switches((switches) => {
    if (typeof includeFolders === "boolean") switches.includeFolders = includeFolders;
    if (typeof showRelatedPanel === "boolean") switches.showRelatedPanel = showRelatedPanel;
  });

export const kb_rebuild_index = (): KbStatus =>
  change_kb_switches((switches) => {
    if (switches.enabled) switches.lastIndexedAt = now_iso();
  });

export const kb_purge_index = (): KbStatus =>
  change_kb_switches((switches) => {
    switches.enabled = false;
    switches.lastIndexedAt = null;
  });
