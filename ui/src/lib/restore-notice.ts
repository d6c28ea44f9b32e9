// What the user is told around a restore: before it, when the backup's content was taken (later
// changes are not in it); after it, where copies newer than the backup are.
import type { BackupInfo } from "./types";

/** What a restore left outside the workspace it put back (the back end's RestoreNotice). */
export interface RestoreNotice {
  backup: BackupInfo;
  /** The copy of what the restore replaced, or null when there was nothing to keep. */
  kept: string | null;
  /** "preRestore" (a checked copy in the backups folder), "damaged" or "emptied" (the file as it was) */
  keptKind: string;
  /** The folder holding copies of the Markdown files written after the backup, or null. */
  newerFiles: string | null;
  newerFileCount: number;
}

/** A backup's time in the zh-CN form with two-digit fields; an unparsable time as it is. */
export function format_backup_time(value: string): string {
  const time = Date.parse(value);
  if (Number.isNaN(time)) return value;
  return new Date(time).toLocaleString("zh-CN", {
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
    hour12: false,
  });
}

/** Said before a restore. */
export function backup_time_text(backup: BackupInfo): string {
  return `这个备份保存的是 ${format_backup_time(backup.createdAt)} 时的内容，之后的更改不在其中。`;
}

/** Said after a restore, one sentence a line. */
export function restore_notice_lines(notice: RestoreNotice): string[] {
  const lines = [
    `已还原到 ${format_backup_time(notice.backup.createdAt)} 的备份，之后的更改不在工作区中。`,
  ];
  if (notice.kept !== null) {
    if (notice.keptKind === "preRestore") {
      lines.push(`还原前的工作区已另存为备份：${notice.kept}`);
    } else if (notice.keptKind === "damaged") {
      lines.push(`损坏的工作区文件原样保留在：${notice.kept}`);
    } else {
      lines.push(`原来的工作区文件原样保留在：${notice.kept}`);
    }
  }
  if (notice.newerFiles !== null) {
    lines.push(
      `Markdown 副本中比这个备份新的 ${notice.newerFileCount} 个文件已复制到：${notice.newerFiles}`,
    );
  }
  return lines;
}
