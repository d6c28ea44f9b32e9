import type { PageDetail } from "../lib/types";

const APP_NAME = "栖页 (Quirlo)";

/**
 * The open file's name, else the open page's title, before the application's name; a name that
 * already holds the application's name (the welcome page) stands alone.
 */
export function window_title(fileName: string | null, detail: PageDetail | null): string {
  const name = fileName ?? (detail === null ? null : detail.page.title || "无标题");
  if (name === null) return APP_NAME;
  return name.includes(APP_NAME) ? name : `${name} - ${APP_NAME}`;
}
