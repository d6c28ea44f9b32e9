// Commands outside the desktop runtime, routed by their kind: answered from the browser stores,
// answered with a neutral value, done with browser means, or refused as desktop-only.
import { PAGE_ROWS, page_rows } from "../page-rows";
import { LOCAL_ONLY_CONFIG } from "../sync-config";
import type { CommandArgs } from "../types";
import * as content from "./content";
import * as database from "./database";
import * as pages from "./pages";
import * as settings from "./settings-stores";
import * as plugins from "./style-plugins";
import { load_browser_store } from "./workspace-store";
import { list_page_tags } from "./tag-index";
import { browser_save_file } from "./save-file";
import { host_save_file, is_host_bridge } from "./host-bridge";

type Handler = (args: CommandArgs) => unknown;

const text = (args: CommandArgs, key: string): string => {
  const value = args[key];
  return typeof value === "string" ? value : "";
};
// A count the caller may leave out: a whole number from 0 on, or undefined.
const count = (args: CommandArgs, key: string): number | undefined => {
  const value = args[key];
  return typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : undefined;
};
const store = load_browser_store;

const STORE: Record<string, Handler> = {
  list_pages: (a) =>
    a.form === PAGE_ROWS.form ? page_rows(pages.list_pages(store())) : pages.list_pages(store()),
  list_trashed_pages: () => pages.list_trashed_pages(store()),
  get_page_detail: (a) =>
    pages.get_page_detail(
      store(),
      text(a, "id"),
      a.from === undefined && a.limit === undefined
        ? undefined
        : { from: count(a, "from"), limit: count(a, "limit") },
    ),
  create_page: (a) => pages.create_page(store(), a.input ?? {}),
  update_page: (a) => pages.update_page(store(), text(a, "id"), a.patch ?? {}),
  trash_page: (a) => pages.trash_page(store(), text(a, "id")),
  restore_page: (a) => pages.restore_page(store(), text(a, "id")),
  delete_page_permanently: (a) => pages.delete_page_permanently(store(), text(a, "id")),
  empty_trash: () => pages.empty_trash(store()),
  duplicate_page: (a) => pages.duplicate_page(store(), text(a, "id")),
  list_page_links: () => content.list_page_links(store()),
  list_page_tags: () => list_page_tags(store()),
  list_open_todos: () => content.list_open_todos(store()),
  upsert_block: (a) => content.upsert_block(store(), a.block as never),
  save_page_blocks: (a) =>
    content.save_page_blocks(
      store(),
      text(a, "pageId"),
      Array.isArray(a.blocks) ? (a.blocks as never) : [],
    ),
  get_database: (a) => database.get_database(store(), text(a, "pageId")),
  update_database_view: (a) =>
    database.update_database_view(
      store(),
      text(a, "pageId"),
      text(a, "activeView"),
      typeof a.groupByColId === "string" ? a.groupByColId : null,
    ),
  upsert_db_column: (a) => database.upsert_db_column(store(), a.column as never),
  delete_db_column: (a) => database.delete_db_column(store(), text(a, "id")),
  upsert_db_row: (a) => database.upsert_db_row(store(), a.row as never),
  delete_db_row: (a) => database.delete_db_row(store(), text(a, "id")),
  search_workspace: (a) => content.search_workspace(store(), text(a, "query")),
  get_settings: () => content.get_settings(store()),
  set_setting: (a) => content.set_setting(store(), text(a, "key"), text(a, "value")),
  get_storage_info: () => settings.get_storage_info(),
  update_storage_config: (a) => settings.update_storage_config(a.input ?? {}),
  reset_storage_to_default: () => settings.reset_storage_to_default(),
  list_backups: () => settings.list_backups(),
  create_backup_now: () => settings.create_backup_now(),
  restore_backup: (a) => settings.restore_backup(text(a, "backupPath")),
  kb_get_status: () => settings.kb_get_status(),
  kb_set_enabled: (a) => settings.kb_set_enabled(a.enabled === true, a.purgeIndex === true),
  kb_set_config: (a) => settings.kb_set_config(a.includeFolders, a.showRelatedPanel),
  kb_rebuild_index: () => settings.kb_rebuild_index(),
  kb_purge_index: () => settings.kb_purge_index(),
  list_style_plugins: () => plugins.list_style_plugins(),
  save_style_plugin: (a) => plugins.save_style_plugin((a.input ?? {}) as never),
  toggle_style_plugin: (a) => plugins.toggle_style_plugin(text(a, "id"), a.enabled === true),
  delete_style_plugin: (a) => plugins.delete_style_plugin(text(a, "id")),
  import_style_plugin_content: (a) =>
    plugins.import_style_plugin_content(text(a, "filename"), text(a, "content")),
};

const EMPTY_IMPORT = {
  importedPages: 0,
  importedDatabases: 0,
  importedBlocks: 0,
  resolvedLinks: 0,
  rootPageIds: [],
  firstPageId: null,
};

function font_name(path: string): string {
  const name = path.trim().split(/[\\/]/).pop() ?? "";
  return name.replace(/\.(ttf|otf|woff2?|ttc)$/i, "") || "custom-font";
}

const NEUTRAL: Record<string, Handler> = {
  page_versions_clear: () => 0,
  take_pending_open_files: () => [],
  get_start_problem: () => null,
  pick_folder_dialog: () => null,
  pick_markdown_file_dialog: () => null,
  set_watched_paths: () => null,
  get_shell_integration_status: () => null,
  quick_capture_get_config: () => null,
  quick_capture_hide: () => null,
  folder_md_graph: () => ({ files: [], links: [], truncated: false }),
  kb_search: (a) => ({
    query: text(a, "query"),
    totalSources: 0,
    totalEvents: 0,
    elapsedMs: 0,
    hits: [],
    topEntities: [],
  }),
  kb_related_for_context: () => ({ contextEntities: [], hits: [], elapsedMs: 0 }),
  kb_entity_events: () => [],
  list_custom_templates: () => [],
  search_folder_notes: () => [],
  save_local_note_image: () => null,
  open_path_in_explorer: () => null,
  attach_file_bytes: (a) => ({
    relPath: "",
    mime: "",
    fileName: text(a, "fileName"),
    size: Math.floor((text(a, "dataBase64").length * 3) / 4),
  }),
  download_image_asset: () => null,
  import_local_paths: () => EMPTY_IMPORT,
  x_c0: () => ({ ...LOCAL_ONLY_CONFIG }),
  x_c2: () => null,
  x_c6: () => null,
  published_page_url: () => null,
  server_inbox_pull: () => [],
  pick_font_file_dialog: () => null,
  import_font_to_data_dir: (a) => ({
    storedPath: text(a, "path").trim(),
    resolvedPath: text(a, "path").trim(),
    displayName: font_name(text(a, "path")),
    byteSize: 0,
  }),
};

const FOLDERS = "打开本地文件夹仅支持桌面客户端";
const TEXT_FILES = "打开文本文件仅支持桌面客户端";
const TEMPLATES = "自定义模板仅支持桌面客户端";
const SYNC = "同步仅支持桌面客户端";

export const DESKTOP_ONLY: Readonly<Record<string, string>> = {
  resolve_start_problem: "请在桌面客户端中使用",
  register_shell_integration: "Windows 右键菜单与文件关联仅支持桌面客户端",
  unregister_shell_integration: "Windows 右键菜单与文件关联仅支持桌面客户端",
  prompt_default_md_association: "设置默认 .md 打开程序仅支持桌面客户端",
  x_s7: "请在桌面客户端中使用",
  open_text_file: TEXT_FILES,
  save_text_file: TEXT_FILES,
  open_with_system_app: TEXT_FILES,
  save_page_as_template: TEMPLATES,
  update_custom_template: TEMPLATES,
  delete_custom_template: TEMPLATES,
  import_custom_templates: TEMPLATES,
  list_folder_entries: FOLDERS,
  create_folder_entry: FOLDERS,
  rename_folder_entry: FOLDERS,
  move_folder_entry: FOLDERS,
  trash_folder_entry: FOLDERS,
  ocr_image: "文字识别只在桌面版里可用",
  fetch_web_page: "网页剪藏只在桌面版里可用",
  ai_complete: "AI 写作助手只在桌面版里可用",
  x_c1: SYNC,
  x_c3: SYNC,
  publish_page_web: "发布网页只在桌面版里可用",
  check_for_update: "检查更新仅支持桌面客户端",
  save_export_images: "导出图片仅支持桌面客户端",
  load_custom_font_file:
    "浏览器预览模式下不支持直接读取任意磁盘绝对路径，请点击「浏览选择字体文件…」或使用桌面客户端。",
};

/** The text of a file the user picks, or null when the chooser is closed without one. */
function pick_text_file(accept: string): Promise<{ name: string; text: string } | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = accept;
    input.style.display = "none";
    const done = (value: { name: string; text: string } | null) => {
      input.remove();
      resolve(value);
    };
    input.addEventListener("cancel", () => done(null));
    input.addEventListener("change", () => {
      const file = input.files?.[0];
      if (file === undefined) done(null);
      else
        file.text().then(
          (text) => done({ name: file.name, text }),
          () => done(null),
        );
    });
    document.body.append(input);
    input.click();
  });
}

const BROWSER: Record<string, Handler> = {
  import_style_plugin_dialog: async () => {
    const file = await pick_text_file(".css,.json,.quirlo-theme.json");
    if (file === null) return null;
    try {
      return plugins.import_style_plugin_content(file.name, file.text);
    } catch {
      return null;
    }
  },
  save_export_images: async (a) => {
    const parts = Array.isArray(a.parts) ? a.parts.filter((part) => typeof part === "string") : [];
    const first = parts[0];
    if (!is_host_bridge() || first === undefined) throw new Error(DESKTOP_ONLY.save_export_images);
    const name = text(a, "filename");
    const comma = first.indexOf(",");
    const binary = atob(comma === -1 ? first : first.slice(comma + 1));
    const bytes = Uint8Array.from(binary, (char) => char.charCodeAt(0));
    return host_save_file(/\.png$/i.test(name) ? name : `${name}.png`, bytes, "image/png");
  },
  export_style_plugin_dialog: async (a) => {
    const file = plugins.style_plugin_export(text(a, "id"));
    await browser_save_file(file.name, file.text, file.type);
    return file.name;
  },
  save_svg_file_dialog: async (a) => {
    const trimmed = text(a, "defaultName").trim() || "mermaid-diagram";
    const name = /\.svg$/i.test(trimmed) ? trimmed : `${trimmed}.svg`;
    await browser_save_file(name, text(a, "content"), "image/svg+xml;charset=utf-8");
    return name;
  },
};

/** Answers one command without the desktop back end. */
export async function browser_invoke(name: string, args: CommandArgs): Promise<unknown> {
  const handler = STORE[name] ?? NEUTRAL[name] ?? BROWSER[name];
  if (handler !== undefined) return await handler(args);
  const message = DESKTOP_ONLY[name];
  if (message === undefined) {
    // File commands carry the Markdown rules and the archive code, which the window's start never
    // needs: they load on the first such command.
    const { FILE_COMMANDS } = await import("./file-commands");
    const file_command = FILE_COMMANDS[name];
    if (file_command !== undefined) return await file_command(args);
  }
  throw new Error(message ?? `浏览器模式下无法使用该功能（${name}），请在桌面客户端中打开`);
}
