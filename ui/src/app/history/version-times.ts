// How the history panel shows when a version was taken.

const REASONS: Record<string, string> = { edit: "自动保存", sync: "同步覆盖前", restore: "恢复前" };

export function reason_label(reason: string): string {
  return REASONS[reason] ?? reason;
}

function month_day_time(time: number): string {
  return new Date(time).toLocaleString("zh-CN", {
    month: "numeric",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
    hour12: false,
  });
}

export function version_time(createdAt: string): string {
  const time = Date.parse(createdAt);
  return Number.isNaN(time) ? createdAt : month_day_time(time);
}

export function time_since(createdAt: string, now: number): string {
  const time = Date.parse(createdAt);
  if (Number.isNaN(time)) return "从未";
  const minutes = Math.floor((now - time) / 60_000);
  if (minutes < 1) return "刚刚";
  if (minutes < 60) return `${minutes} 分钟前`;
  if (minutes < 24 * 60) return `${Math.floor(minutes / 60)} 小时前`;
  return month_day_time(time);
}

const ERROR_PREFIXES = ["Validation error:", "Not found:", "IO error:", "Database error:"];

/** A back-end failure as a person reads it: without the error kind in front. */
export function plain_error(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  const prefix = ERROR_PREFIXES.find((item) => text.startsWith(item));
  return prefix === undefined ? text : text.slice(prefix.length).trim();
}
