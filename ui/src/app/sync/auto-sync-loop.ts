// Runs sync on its own: once at start, every few minutes and half a minute after saving ends.
// One run at a time; the same automatic failure is toasted once, not every interval.
import { error_text, ERROR_TEXT_RULES } from "../../lib/bridge";
import type { SyncConfig, SyncReport } from "../../lib/commands/sync";
import { trashed_text } from "../../lib/sync-config";

export const AFTER_SAVE_DELAY_MS = 30_000;
const MINUTE_MS = 60_000;

export interface AutoSyncDeps {
  readConfig: () => Promise<SyncConfig>;
  runSync: () => Promise<SyncReport | null>;
  flush: () => Promise<unknown>;
  refreshAfterChanges: () => void;
  showToast: (text: string) => void;
  /** Told whenever the configuration or the syncing flag changes. */
  onChange: (config: SyncConfig | null, syncing: boolean) => void;
}

export function auto_sync_enabled(config: SyncConfig | null): boolean {
  return config !== null && config.mode !== "local" && config.autoSync;
}

export function interval_ms(config: SyncConfig): number {
  const minutes = Number.isFinite(config.intervalMinutes) ? config.intervalMinutes : 5;
  return Math.max(1, minutes) * MINUTE_MS;
}

function report_toast(report: SyncReport, byUser: boolean): string | null {
  if (report.conflicts > 0) {
    return `同步发现 ${report.conflicts} 处冲突，另一份已保存为「冲突副本」`;
  }
  const trashed = trashed_text(report);
  if (trashed !== null) return trashed;
  if (!byUser) return null;
  const moved = report.uploaded + report.downloaded + report.deletedLocal + report.deletedRemote;
  return moved === 0 ? "已是最新" : `同步完成：上传 ${report.uploaded}，下载 ${report.downloaded}`;
}

export class AutoSyncLoop {
  config: SyncConfig | null = null;
  syncing = false;
  private ready = false;
  private saving = false;
  private disposed = false;
  /** The mode of the last start-up run: a switch to another synced mode runs once more. */
  private startedMode: string | null = null;
  private lastAutoError: string | null = null;
  private interval: ReturnType<typeof setInterval> | null = null;
  private intervalMs = 0;
  private afterSave: ReturnType<typeof setTimeout> | null = null;

  constructor(private deps: AutoSyncDeps) {}

  /** What the application root hands in, as it changes. */
  set_root(root: Pick<AutoSyncDeps, "flush" | "refreshAfterChanges" | "showToast">): void {
    this.deps = { ...this.deps, ...root };
  }

  /** Reads the configuration once; only the desktop shell has one. */
  start(): void {
    this.disposed = false;
    this.deps.readConfig().then(
      (config) => this.set_config(config),
      () => {},
    );
  }

  set_config(config: SyncConfig | null): void {
    if (this.disposed) return;
    this.config = config;
    this.update();
    this.deps.onChange(this.config, this.syncing);
  }

  set_ready(ready: boolean): void {
    this.ready = ready;
    this.update();
  }

  set_saving(saving: boolean): void {
    const ended = this.saving && !saving;
    this.saving = saving;
    if (!ended || !auto_sync_enabled(this.config) || this.syncing) return;
    this.clear_after_save();
    this.afterSave = setTimeout(() => {
      this.afterSave = null;
      void this.run(false);
    }, AFTER_SAVE_DELAY_MS);
  }

  /** A run the user asked for: every outcome is toasted and a failure is passed on. */
  sync_now(): Promise<void> {
    return this.run(true);
  }

  dispose(): void {
    this.disposed = true;
    this.clear_after_save();
    this.stop_interval();
  }

  private update(): void {
    if (this.disposed) return;
    const config = this.config;
    if (config === null || !auto_sync_enabled(config)) {
      this.stop_interval();
      this.clear_after_save();
      return;
    }
    const every = interval_ms(config);
    if (this.interval === null || every !== this.intervalMs) {
      this.stop_interval();
      this.intervalMs = every;
      this.interval = setInterval(() => void this.run(false), every);
    }
    if (this.ready && config.mode !== this.startedMode) {
      this.startedMode = config.mode;
      void this.run(false);
    }
  }

  private async run(byUser: boolean): Promise<void> {
    if (this.syncing || this.disposed) return;
    this.syncing = true;
    this.deps.onChange(this.config, this.syncing);
    let failure: Error | null = null;
    try {
      await this.deps.flush();
      const report = await this.deps.runSync();
      this.lastAutoError = null;
      if (report !== null) {
        if (report.downloaded + report.deletedLocal + report.conflicts > 0) {
          this.deps.refreshAfterChanges();
        }
        const text = report_toast(report, byUser);
        if (text !== null) this.deps.showToast(text);
      }
    } catch (error) {
      const message = error_text(error, ERROR_TEXT_RULES.sync);
      // Passed on whole: the section offers the technical detail the toast leaves out.
      failure = error instanceof Error ? error : new Error(String(error));
      if (byUser || message !== this.lastAutoError) this.deps.showToast(`同步失败：${message}`);
      if (!byUser) this.lastAutoError = message;
    }
    this.syncing = false;
    this.deps.onChange(this.config, this.syncing);
    try {
      this.set_config(await this.deps.readConfig());
    } catch {
      // The old configuration stays shown.
    }
    if (failure !== null && byUser) throw failure;
  }

  private stop_interval(): void {
    if (this.interval !== null) clearInterval(this.interval);
    this.interval = null;
  }

  private clear_after_save(): void {
    if (this.afterSave !== null) clearTimeout(this.afterSave);
    this.afterSave = null;
  }
}
