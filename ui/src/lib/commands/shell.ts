// Shell, knowledge-base and style commands with their answers outside the desktop runtime:
// neutral values where the feature simply has nothing to offer there, browser means where a
// browser can do the job itself.
import { invoke_command, is_desktop_shell } from "../bridge";
import { download_text } from "../download";
import type {
  ImportedFont,
  KbStatus,
  SaveStylePluginInput,
  StylePlugin,
  StylePluginList,
} from "../types";

export const take_pending_open_files = async (): Promise<string[]> =>
  is_desktop_shell() ? invoke_command<string[]>("take_pending_open_files") : [];

/** The address of this page with "page" set to the id, or "fresh" set to "1" without one. */
export function new_window_address(current: string, pageId: string | null): string {
  const address = new URL(current);
  address.searchParams.delete("page");
  address.searchParams.delete("fresh");
  if (pageId === null) address.searchParams.set("fresh", "1");
  else address.searchParams.set("page", pageId);
  return address.toString();
}

export async function open_new_window(pageId: string | null = null): Promise<string> {
  if (is_desktop_shell()) return invoke_command<string>("open_new_window", { pageId });
  window.open(new_window_address(window.location.href, pageId), "_blank", "noopener");
  return "browser";
}

/** Hands an address to the system's browser or mail program. Callers check the scheme first. */
export async function open_external_url(url: string): Promise<void> {
  if (is_desktop_shell()) {
    await invoke_command<null>("open_external_url", { url });
    return;
  }
  window.open(url, "_blank", "noopener");
}

/** Shows a file or folder in the system file manager. */
export const open_path_in_explorer = (path: string) =>
  invoke_command<null>("open_path_in_explorer", { path });

export const AI_DESKTOP_ONLY_MESSAGE = "AI 写作助手只在桌面版里可用";

/** The writing assistant's answer to one request; it needs the back end's network access. */
export async function ai_complete(system: string, prompt: string): Promise<string> {
  if (!is_desktop_shell()) throw new Error(AI_DESKTOP_ONLY_MESSAGE);
  return invoke_command<string>("ai_complete", { system, prompt });
}

export const kb_get_status = () => invoke_command<KbStatus>("kb_get_status");

export const list_style_plugins = () => invoke_command<StylePluginList>("list_style_plugins");

/** Sends a plugin command; a change tells every listener to reload the style state. */
async function change_plugins<T>(name: string, args: Record<string, unknown>): Promise<T> {
  const answer = await invoke_command<T>(name, args);
  if (answer !== null) window.dispatchEvent(new Event("vorpen-style-plugins-changed"));
  return answer;
}

export const toggle_style_plugin = (id: string, enabled: boolean) =>
  change_plugins<StylePluginList>("toggle_style_plugin", { id, enabled });
export const save_style_plugin = (input: SaveStylePluginInput) =>
  change_plugins<StylePlugin>("save_style_plugin", { input });
export const delete_style_plugin = (id: string) =>
  change_plugins<StylePluginList>("delete_style_plugin", { id });
export const import_style_plugin_content = (filename: string, content: string) =>
  change_plugins<StylePlugin>("import_style_plugin_content", { filename, content });
/** Null when the user cancels the dialog. */
export const import_style_plugin_dialog = () =>
  change_plugins<StylePlugin | null>("import_style_plugin_dialog", {});
/** The written path, or null when the user cancels the dialog. */
export const export_style_plugin_dialog = (id: string) =>
  invoke_command<string | null>("export_style_plugin_dialog", { id });

export const FONT_PATH_BROWSER_MESSAGE =
  "浏览器预览模式下不支持直接读取任意磁盘绝对路径，请点击「浏览选择字体文件…」或使用桌面客户端。";

/** The chosen font file's path, or null when the user cancels (always null in the browser). */
export const pick_font_file_dialog = async (): Promise<string | null> =>
  is_desktop_shell()
    ? invoke_command<string | null>("pick_font_file_dialog", { defaultDir: null })
    : null;

/** The font file's raw bytes. */
export async function load_custom_font_file(path: string): Promise<Uint8Array<ArrayBuffer>> {
  if (!is_desktop_shell()) throw new Error(FONT_PATH_BROWSER_MESSAGE);
  return invoke_command<Uint8Array<ArrayBuffer>>("load_custom_font_file", { path });
}

export const import_font_to_data_dir = (path: string) =>
  invoke_command<ImportedFont>("import_font_to_data_dir", { path });

/** The save dialog on the desktop, a download in the browser; true when the file was written. */
export async function save_svg_file(defaultName: string, content: string): Promise<boolean> {
  if (is_desktop_shell()) {
    const path = await invoke_command<string | null>("save_svg_file_dialog", {
      defaultName,
      content,
    });
    return path !== null;
  }
  download_text(defaultName, content, "image/svg+xml;charset=utf-8");
  return true;
}

/** What the desktop knows of this program: its desktop entry and the default Markdown handler. */
export interface ShellIntegrationStatus {
  supported: boolean;
  contextMenuRegistered: boolean;
  openWithRegistered: boolean;
  isDefaultMdHandler: boolean;
  currentExePath: string;
  registeredExePath: string | null;
  pathMatchesCurrentExe: boolean;
  currentUserChoiceProgId: string | null;
}

export const get_shell_integration_status = () =>
  invoke_command<ShellIntegrationStatus>("get_shell_integration_status");
/** Registers, removes, or makes this program the default for Markdown; answers the new status. */
export const change_shell_integration = (
  name:
    "register_shell_integration" | "unregister_shell_integration" | "prompt_default_md_association",
) => invoke_command<ShellIntegrationStatus>(name);
