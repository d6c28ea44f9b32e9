// Capture commands: the quick-capture window and its settings, web pages for the clipper, and
// notes waiting in the sync server's inbox.
import { invoke_command, is_desktop_shell } from "../bridge";

/** What the back end reports about the quick-capture shortcut and the tray. */
export interface QuickCaptureConfig {
  shortcut: string;
  shortcutActive: boolean;
  tray: boolean;
  trayAvailable: boolean;
  closeToTray: boolean;
}

export const quick_capture_get_config = () =>
  invoke_command<QuickCaptureConfig>("quick_capture_get_config");

export const quick_capture_set_config = (shortcut: string, tray: boolean, closeToTray: boolean) =>
  invoke_command<QuickCaptureConfig>("quick_capture_set_config", { shortcut, tray, closeToTray });

/** Hides the quick-capture window; nothing to hide in a plain browser. */
export async function quick_capture_hide(): Promise<void> {
  if (is_desktop_shell()) await invoke_command<null>("quick_capture_hide");
}

export const fetch_web_page = (url: string) =>
  invoke_command<{ url: string; html: string }>("fetch_web_page", { url });

export interface ServerInboxItem {
  id: string;
  text: string;
}

export const server_inbox_pull = () => invoke_command<ServerInboxItem[]>("server_inbox_pull");
export const server_inbox_ack = (ids: string[]) =>
  invoke_command<unknown>("server_inbox_ack", { ids });
