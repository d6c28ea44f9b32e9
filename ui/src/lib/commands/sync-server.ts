// The sync server: signing in to the user's own server, its account figures, and publishing
// pages there as web pages.
import { invoke_command, is_desktop_shell } from "../bridge";

export interface AccountInfo {
  email: string;
  quotaBytes: number;
  usedBytes: number;
}

export interface PublishResult {
  url: string;
  slug: string;
}

export type SignInAction = "login" | "register";

export const sign_in_sync_server = (action: SignInAction, email: string, password: string) =>
  invoke_command<AccountInfo>("x_c3", { official: false, action, email, password });
export const read_sync_account = () => invoke_command<AccountInfo>("x_c4", { official: false });
export const sign_out_sync_server = () => invoke_command<null>("x_c6", { official: false });

/** Renders the page to one HTML document first, then publishes that. */
export async function publish_page_web(pageId: string, title: string): Promise<PublishResult> {
  if (!is_desktop_shell()) throw new Error("发布网页只在桌面版里可用");
  const exported = await invoke_command<{ filename: string; html: string }>("export_page_html", {
    pageId,
  });
  return invoke_command<PublishResult>("publish_page_web", { pageId, title, html: exported.html });
}
export const unpublish_page_web = (pageId: string) =>
  invoke_command<null>("unpublish_page_web", { pageId });
export async function published_page_url(pageId: string): Promise<string | null> {
  if (!is_desktop_shell()) return null;
  return invoke_command<string | null>("published_page_url", { pageId });
}

/** B, KB, MB with one decimal, GB with two. */
export function format_bytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 * 1024 * 1024) return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
  return `${(bytes / 1024 / 1024 / 1024).toFixed(2)} GB`;
}

/** The account line: "已登录" until the figures arrive, then the usage. */
export function account_usage_line(account: AccountInfo | null): string {
  if (account === null) return "已登录";
  return `已登录 · 已用 ${format_bytes(account.usedBytes)} / ${format_bytes(account.quotaBytes)}`;
}

/** The usage bar's width in percent; null without a quota. */
export function usage_percent(account: AccountInfo | null): number | null {
  if (account === null || account.quotaBytes <= 0) return null;
  return Math.min(100, (account.usedBytes / account.quotaBytes) * 100);
}
