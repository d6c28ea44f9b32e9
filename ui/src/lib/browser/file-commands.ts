// Commands that touch files on the desktop, answered in the browser: local Markdown files kept in
// local storage, downloads instead of save dialogs, imports into the browser store.
import {
  blocks_from_markdown_text,
  import_markdown_to_blocks,
  inline_html_from_markdown,
  page_markdown_from_blocks,
} from "../../editor/markdown";
import { html_to_text } from "../../editor/model/block-text";
import { sanitize_html } from "../../editor/inline/sanitize";
import type { Block, CommandArgs, LocalDocument, Page, SaveBlockItem } from "../types";
import { export_workspace_zip_dialog, import_vorpen_zip_bytes } from "./archive";
import { CODE_LIKE } from "./block-records";
import { browser_export_markdown } from "./export-markdown";
import { copy, is_record, new_id, now_iso, read_json, write_json } from "./local-store";
import { browser_save_file } from "./save-file";
import { browser_path_join, load_browser_storage_settings } from "./settings-stores";
import { browser_import_tree, type TreeEntry } from "./tree-import";
import {
  type BrowserWorkspaceStore,
  commit,
  live_pages,
  load_browser_store,
  next_sibling_order,
  reindex_page,
} from "./workspace-store";

export const LOCAL_FILES_KEY = "vorpen_desktop_local_mds_v1";
const NOTES_FOLDER = "C:\\Quirlo\\notes";

interface LocalFile {
  markdown: string;
  updatedAt: string;
}

function load_local_files(): Record<string, LocalFile> {
  const stored = read_json(LOCAL_FILES_KEY);
  return is_record(stored) ? (stored as Record<string, LocalFile>) : {};
}

function store_local_file(path: string, markdown: string): LocalFile {
  const files = load_local_files();
  const file = { markdown, updatedAt: now_iso() };
  files[path] = file;
  write_json(LOCAL_FILES_KEY, files);
  return file;
}

function file_name_of(path: string): string {
  return path.replace(/\//g, "\\").split("\\").pop() || "untitled.md";
}

function title_of(name: string, markdown: string): string {
  const heading = /^# (.*)$/m.exec(markdown)?.[1];
  if (heading !== undefined)
    return html_to_text(inline_html_from_markdown(heading, [])).trim() || heading;
  return name.replace(/\.(md|markdown|txt)$/i, "") || "无标题";
}

function local_document(
  path: string,
  name: string,
  markdown: string,
  blocks: Block[],
  updatedAt: string,
): LocalDocument {
  return {
    filePath: path,
    fileName: name,
    title: title_of(name, markdown),
    markdown,
    blocks,
    updatedAt,
  };
}

function normalized_blocks(pageId: string, items: readonly SaveBlockItem[]): Block[] {
  const now = now_iso();
  return items.map((item, index) => ({
    id: item.id || new_id("blk"),
    pageId,
    blockType: item.blockType,
    content: item.content,
    plainText: CODE_LIKE.has(item.blockType) ? item.content : (item.plainText ?? ""),
    props: copy(item.props ?? {}),
    sortOrder: typeof item.sortOrder === "number" ? item.sortOrder : index,
    createdAt: now,
    updatedAt: now,
  }));
}

/** The text and blocks of a save: the raw text wins, else the blocks written out. */
function converted(
  pageId: string,
  markdown: string | null,
  items: SaveBlockItem[] | null,
  pages: readonly Page[],
) {
  if (markdown !== null)
    return { markdown, blocks: blocks_from_markdown_text(pageId, markdown, pages) };
  if (items !== null && items.length > 0) {
    const blocks = normalized_blocks(pageId, items);
    return { markdown: page_markdown_from_blocks(blocks, pages), blocks };
  }
  return { markdown: "", blocks: blocks_from_markdown_text(pageId, "", pages) };
}

function text_arg(args: CommandArgs, key: string): string | null {
  const value = args[key];
  return typeof value === "string" ? value : null;
}

function list_arg(args: CommandArgs, key: string): SaveBlockItem[] | null {
  const value = args[key];
  return Array.isArray(value) ? (value as SaveBlockItem[]) : null;
}

export function open_local_markdown_file(path: string): LocalDocument {
  const name = file_name_of(path);
  const file =
    load_local_files()[path] ??
    store_local_file(path, `# ${name.replace(/\.md$/i, "") || "本地笔记"}\n\n`);
  const pageId = `local:${path}`;
  return local_document(
    path,
    name,
    file.markdown,
    blocks_from_markdown_text(pageId, file.markdown, load_browser_store().pages),
    file.updatedAt,
  );
}

function save_local_markdown_file(args: CommandArgs): LocalDocument {
  const path = text_arg(args, "filePath") ?? "";
  const result = converted(
    `local:${path}`,
    text_arg(args, "rawMarkdown"),
    list_arg(args, "blocks"),
    load_browser_store().pages,
  );
  const file = store_local_file(path, result.markdown);
  return local_document(path, file_name_of(path), result.markdown, result.blocks, file.updatedAt);
}

function convert_markdown_blocks(args: CommandArgs): LocalDocument {
  const pageId = text_arg(args, "pageId") || "preview";
  const result = converted(
    pageId,
    text_arg(args, "markdown"),
    list_arg(args, "blocks"),
    load_browser_store().pages,
  );
  return {
    ...local_document("", "document.md", result.markdown, result.blocks, now_iso()),
    filePath: "",
  };
}

async function save_markdown_file_dialog(args: CommandArgs): Promise<string> {
  const trimmed = (text_arg(args, "defaultName") ?? "").trim() || "Untitled.md";
  const name = /\.(md|markdown|txt)$/i.test(trimmed) ? trimmed : `${trimmed}.md`;
  const content = text_arg(args, "content") ?? "";
  await browser_save_file(name, content, "text/markdown;charset=utf-8");
  const path = browser_path_join(NOTES_FOLDER, name);
  store_local_file(path, content);
  return path;
}

function sync_all_pages_to_markdown(store: BrowserWorkspaceStore): number {
  const folder = load_browser_storage_settings().markdownSyncDir;
  const files = load_local_files();
  const pages = live_pages(store);
  for (const page of pages) {
    const exported = browser_export_markdown(store, page.id);
    files[browser_path_join(folder, exported.filename)] = {
      markdown: exported.markdown,
      updatedAt: now_iso(),
    };
  }
  write_json(LOCAL_FILES_KEY, files);
  return pages.length;
}

function import_markdown_page(store: BrowserWorkspaceStore, args: CommandArgs): Page {
  const markdown = text_arg(args, "markdown") ?? "";
  const parentId = text_arg(args, "parentId");
  const now = now_iso();
  const heading = /^# (.+)$/m.exec(markdown)?.[1]?.trim();
  const page: Page = {
    id: new_id("page"),
    parentId,
    title: (text_arg(args, "title") ?? "").trim() || heading || "导入的 Markdown 页面",
    icon: "📄",
    cover: null,
    pageType: "doc",
    isFavorite: false,
    isTrashed: false,
    sortOrder: next_sibling_order(store, parentId),
    createdAt: now,
    updatedAt: now,
  };
  store.pages.push(page);
  const blocks = import_markdown_to_blocks(page.id, markdown);
  for (const block of blocks) block.content = sanitize_html(block.content);
  store.blocks.push(...blocks);
  reindex_page(store, page.id);
  commit(store);
  return copy(page);
}

const UNSAFE_NAME = /[\\/:*?"<>|]/g;

function save_asset_image(args: CommandArgs): { filePath: string; assetUrl: string } {
  const raw = text_arg(args, "dataBase64") ?? "";
  const comma = raw.indexOf(",");
  const data = comma === -1 ? raw.trim() : raw.slice(comma + 1);
  const mime = text_arg(args, "mimeType") ?? "";
  const extension = (mime.split("/")[1] ?? "").replace(/[^A-Za-z0-9]/g, "") || "png";
  const stem =
    (text_arg(args, "filename") ?? "")
      .replace(UNSAFE_NAME, "_")
      .replace(/\.[^.]*$/, "")
      .trim() || "pasted-image";
  const name = `${stem}-${Date.now().toString(36)}.${extension}`;
  const assets = browser_path_join(load_browser_storage_settings().activeDataDir, "assets");
  return { filePath: browser_path_join(assets, name), assetUrl: `data:${mime};base64,${data}` };
}

function fetch_url_metadata(url: string) {
  const trimmed = url.trim();
  const prefixed = /^https?:\/\//.test(trimmed) ? trimmed : `https://${trimmed}`;
  try {
    const address = new URL(prefixed);
    const siteName = address.host.replace(/^www\./, "");
    const segment = address.pathname.split("/").filter(Boolean).pop();
    const words = segment === undefined ? "" : decodeURIComponent(segment).replace(/[-_]+/g, " ");
    return {
      url: prefixed,
      title: words === "" ? siteName : `${words} — ${siteName}`,
      description: address.href,
      siteName,
      favicon: `${address.origin}/favicon.ico`,
    };
  } catch {
    return {
      url: prefixed,
      title: trimmed || "外部链接",
      description: prefixed,
      siteName: "Web",
      favicon: "",
    };
  }
}

export const FILE_COMMANDS: Record<string, (args: CommandArgs) => unknown> = {
  open_local_markdown_file: (a) => open_local_markdown_file(text_arg(a, "filePath") ?? ""),
  save_local_markdown_file,
  convert_markdown_blocks,
  save_markdown_file_dialog,
  sync_all_pages_to_markdown: () => sync_all_pages_to_markdown(load_browser_store()),
  export_page_markdown: (a) =>
    browser_export_markdown(load_browser_store(), text_arg(a, "id") ?? ""),
  import_markdown_page: (a) => import_markdown_page(load_browser_store(), a),
  import_markdown_tree: (a) =>
    browser_import_tree(
      load_browser_store(),
      Array.isArray(a.entries) ? (a.entries as TreeEntry[]) : [],
      text_arg(a, "parentId"),
    ),
  import_vorpen_zip_bytes: (a) =>
    import_vorpen_zip_bytes(
      load_browser_store(),
      text_arg(a, "zipBase64") ?? "",
      text_arg(a, "parentId"),
    ),
  export_workspace_zip_dialog: (a) =>
    export_workspace_zip_dialog(load_browser_store(), text_arg(a, "defaultName") ?? ""),
  save_asset_image,
  fetch_url_metadata: (a) => fetch_url_metadata(text_arg(a, "url") ?? ""),
};
