// Imports a tree of Markdown and CSV files: folders become pages, notes and tables their
// children, and relative links between imported files become page links.
import { clean_import_title, image_table, import_markdown_to_blocks } from "../../editor/markdown";
import { percent_decoded } from "../../editor/markdown/html-text";
import { escape_html } from "../../editor/inline/html-text";
import { sanitize_html } from "../../editor/inline/sanitize";
import { page_link_html, UNTITLED } from "../../editor/inline/page-link";
import { compute_plain_text, decode_entities } from "../../editor/model/block-text";
import type { ImportResult } from "../types";
import { page_icon_text, split_title_icon } from "../page-icon";
import { WIKI_LINK, wiki_link_readings } from "../wiki-links";
import type { Block, Page } from "../types";
import { make_block } from "./block-records";
import { import_csv_database } from "./csv-import";
import { new_id, now_iso } from "./local-store";
import {
  type BrowserWorkspaceStore,
  commit,
  next_sibling_order,
  reindex_page,
} from "./workspace-store";

export interface TreeEntry {
  relativePath: string;
  content: string;
}

const TEXT_FILE = /\.(md|markdown|txt|csv)$/i;

/** "\" as "/", "." parts dropped, ".." removing the part before it. */
export function normalize_path(path: string): string {
  const parts: string[] = [];
  for (const part of path.replace(/\\/g, "/").split("/")) {
    if (part === "..") parts.pop();
    else if (part !== "" && part !== ".") parts.push(part);
  }
  return parts.join("/");
}

interface Planned {
  path: string;
  folders: string[];
  title: string;
  key: string;
  csv: boolean;
  all: boolean;
  content: string;
}

function plan(entries: readonly TreeEntry[]): Planned[] {
  const planned = entries.flatMap((entry): Planned[] => {
    const path = normalize_path(entry.relativePath);
    if (!TEXT_FILE.test(path) || path.startsWith("__MACOSX/")) return [];
    const parts = path.split("/");
    const file = parts.pop() ?? "";
    const stem = file.replace(TEXT_FILE, "");
    const folders = parts.map(clean_import_title);
    const title = clean_import_title(stem);
    const key = [...folders, title].join("/").toLowerCase();
    const csv = /\.csv$/i.test(file);
    return [
      { path, folders, title, key, csv, all: csv && /_all$/i.test(stem), content: entry.content },
    ];
  });
  planned.sort((a, b) => {
    const depth = a.path.split("/").length - b.path.split("/").length;
    if (depth !== 0) return depth;
    if (a.csv !== b.csv) return a.csv ? -1 : 1;
    if (a.all !== b.all) return a.all ? -1 : 1;
    return a.path < b.path ? -1 : a.path > b.path ? 1 : 0;
  });
  const csv_keys = new Set<string>();
  return planned.filter((entry) => {
    if (!entry.csv) return true;
    if (csv_keys.has(entry.key)) return false;
    csv_keys.add(entry.key);
    return true;
  });
}

interface Imported {
  page: Page;
  folder: string;
  markdown: boolean;
  fileTitle: string;
}

function text_of(value: unknown): string {
  return typeof value === "string" ? value : "";
}

const REL_LINK = /<a\b([^>]*?)\bdata-md-rel-href="([^"]*)"([^>]*)>([\s\S]*?)<\/a>/g;

function unescape_attribute(value: string): string {
  return value
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&amp;/g, "&");
}

function page_link(page: Page): string {
  const icon = page_icon_text(page.icon, page.pageType === "database" ? "🗃️" : "📄");
  return `<a href="#" data-page-id="${escape_html(page.id)}" class="nb-wiki-link">${escape_html(`${icon} ${page.title}`)}</a>`;
}

export function browser_import_tree(
  store: BrowserWorkspaceStore,
  entries: readonly TreeEntry[],
  parentId: string | null,
  images: ReadonlyMap<string, string> = new Map(),
): ImportResult {
  const table = image_table(images);
  const folder_pages = new Map<string, Page>();
  const imported: Imported[] = [];
  const databases = new Map<string, string>();
  const roots: string[] = [];
  let pages = 0;
  let blocks = 0;
  const make_page = (
    title: string,
    icon: string,
    pageType: string,
    parent: string | null,
  ): Page => {
    const now = now_iso();
    const page: Page = {
      id: new_id("page"),
      parentId: parent,
      title,
      icon,
      cover: null,
      pageType,
      isFavorite: false,
      isTrashed: false,
      sortOrder: next_sibling_order(store, parent),
      createdAt: now,
      updatedAt: now,
    };
    store.pages.push(page);
    if (parent === parentId) roots.push(page.id);
    return page;
  };
  const replace_blocks = (page: Page, list: Block[]) => {
    store.blocks = store.blocks.filter((block) => block.pageId !== page.id);
    for (const block of list) block.content = sanitize_html(block.content);
    store.blocks.push(...list);
    blocks += list.length;
  };
  for (const entry of plan(entries)) {
    let parent = parentId;
    entry.folders.forEach((part, index) => {
      const key = entry.folders
        .slice(0, index + 1)
        .join("/")
        .toLowerCase();
      let folder = folder_pages.get(key);
      if (folder === undefined) {
        folder = make_page(part, "📁", "doc", parent);
        store.blocks.push(make_block(folder.id, 0, "paragraph", ""));
        folder_pages.set(key, folder);
        pages += 1;
        blocks += 1;
      }
      parent = folder.id;
    });
    let title = entry.title;
    let text = entry.content;
    let icon: string | null = null;
    if (!entry.csv) {
      const first = /^\uFEFF?# (.+)(?:\r?\n|$)/.exec(text);
      if (first !== null) {
        // "# 📄 Plan", as pages are written out: the emoji is the page's icon.
        const line = split_title_icon(first[1] ?? "");
        title = line.title || title;
        icon = line.icon;
        text = text.slice(first[0].length);
      }
    }
    const folder_note = folder_pages.get(entry.key);
    let page: Page;
    if (!entry.csv && folder_note !== undefined && folder_note.icon === "📁") {
      page = folder_note;
      page.icon = icon ?? "📄";
      page.title = title;
    } else {
      page = make_page(
        title || "无标题",
        entry.csv ? "🗃️" : (icon ?? "📄"),
        entry.csv ? "database" : "doc",
        parent,
      );
      if (entry.csv) databases.set(entry.key, page.id);
      else pages += 1;
    }
    const folder = entry.path.split("/").slice(0, -1).join("/");
    if (entry.csv) import_csv_database(store, page.id, text);
    else replace_blocks(page, import_markdown_to_blocks(page.id, text, { folder, images: table }));
    imported.push({ page, folder, markdown: !entry.csv, fileTitle: entry.title });
    // Files inside a folder named like this note go under the note, not under a second page.
    if (!folder_pages.has(entry.key)) folder_pages.set(entry.key, page);
  }
  link_database_rows(store, imported, databases);
  // Wiki links between the files are restored links too.
  let resolved = resolve_links(store, imported);
  for (const { page } of imported) resolved += reindex_page(store, page.id);
  commit(store);
  const notes = imported.filter((entry) => entry.markdown);
  return {
    importedPages: pages,
    importedDatabases: databases.size,
    importedBlocks: blocks,
    resolvedLinks: resolved,
    rootPageIds: roots,
    firstPageId: roots[0] ?? notes[0]?.page.id ?? null,
  };
}

/** A note in the folder named like an imported table becomes the page of the row of its title. */
function link_database_rows(
  store: BrowserWorkspaceStore,
  imported: readonly Imported[],
  databases: ReadonlyMap<string, string>,
): void {
  for (const note of imported) {
    if (!note.markdown) continue;
    const key = note.folder
      .split("/")
      .filter(Boolean)
      .map(clean_import_title)
      .join("/")
      .toLowerCase();
    const databaseId = databases.get(key);
    if (databaseId === undefined) continue;
    const title = store.dbColumns.find(
      (column) => column.pageId === databaseId && column.colType === "title",
    );
    if (title === undefined) continue;
    const names = new Set([note.page.title.toLowerCase(), note.fileTitle.toLowerCase()]);
    const row = store.dbRows.find(
      (candidate) =>
        candidate.pageId === databaseId &&
        candidate.linkedPageId === null &&
        names.has(text_of(candidate.cells[title.id]).toLowerCase()),
    );
    if (row !== undefined) row.linkedPageId = note.page.id;
  }
}

function resolve_links(store: BrowserWorkspaceStore, imported: readonly Imported[]): number {
  const by_path = new Map<string, Page>();
  const by_clean = new Map<string, Page>();
  const by_title = new Map<string, Page>();
  for (const entry of imported) {
    const stem = `${entry.folder === "" ? "" : `${entry.folder}/`}${entry.fileTitle}`;
    by_path.set(stem.toLowerCase(), entry.page);
    by_clean.set(stem.split("/").map(clean_import_title).join("/").toLowerCase(), entry.page);
    if (!by_title.has(entry.fileTitle.toLowerCase()))
      by_title.set(entry.fileTitle.toLowerCase(), entry.page);
  }
  let resolved = 0;
  // The pages the page being rewritten reaches so far: a wiki link counts only to another one.
  let linked = new Set<string>();
  const rewrite_relative = (html: string, self: Page, folder: string): string =>
    html.replace(
      REL_LINK,
      (_whole, _before: string, href: string, _after: string, inner: string) => {
        const address = (
          percent_decoded(unescape_attribute(href)).split(/[?#]/, 1)[0] ?? ""
        ).trim();
        const path = normalize_path(`${folder}/${address}`);
        if (!/\.(md|markdown|csv)$/i.test(path)) return _whole;
        const stem = path.replace(/\.(md|markdown|csv)$/i, "");
        const cleaned = stem.split("/").map(clean_import_title).join("/").toLowerCase();
        const target =
          by_path.get(stem.toLowerCase()) ??
          by_clean.get(cleaned) ??
          by_title.get(clean_import_title(stem.split("/").pop() ?? "").toLowerCase());
        if (target === undefined || target.id === self.id) return inner;
        resolved += 1;
        linked.add(target.id);
        return page_link(target);
      },
    );
  // A wiki link's text named as a file, as the back end's import reads it: a path from the
  // linking file's folder, then from the import's root and the root of the folder it came in,
  // then a file name anywhere; text holding a backslash names a file of that very name.
  const find_file = (text: string, folder: string): Page | undefined => {
    const stem = (path: string) => path.replace(/\.(md|markdown|txt|csv)$/i, "").toLowerCase();
    const name = (path: string) => stem(path.split("/").pop() ?? "");
    if (text.includes("\\")) return by_title.get(name(text));
    const top = folder.split("/")[0] ?? "";
    const paths = [`${folder}/${text}`, text, ...(top === "" ? [] : [`${top}/${text}`])];
    for (const path of paths.map(normalize_path)) {
      const found = by_path.get(stem(path));
      if (found !== undefined) return found;
    }
    return by_title.get(name(normalize_path(`${folder}/${text}`)));
  };
  const rewrite_wiki = (html: string, self: Page, folder: string): string =>
    html
      .split(/(<code\b[^>]*>[\s\S]*?<\/code>|<a\b[^>]*>[\s\S]*?<\/a>|<[^>]*>)/)
      .map((part, index) =>
        index % 2 === 1
          ? part
          : part.replace(WIKI_LINK, (whole: string, inner: string) => {
              const readings = wiki_link_readings(decode_entities(inner));
              for (const reading of readings) {
                const target = find_file(reading.target, folder);
                if (target === undefined) continue;
                if (target.id !== self.id && !linked.has(target.id)) {
                  linked.add(target.id);
                  resolved += 1;
                }
                const parts = { ...reading, target: target.title };
                return page_link_html(target, UNTITLED, parts);
              }
              return whole;
            }),
      )
      .join("");
  const rewrite = (html: string, self: Page, folder: string): string =>
    rewrite_wiki(rewrite_relative(html, self, folder), self, folder);
  for (const entry of imported) {
    if (!entry.markdown) continue;
    linked = new Set();
    for (const block of store.blocks) {
      if (block.pageId !== entry.page.id) continue;
      const before = block.content;
      block.content = rewrite(block.content, entry.page, entry.folder);
      if (block.blockType === "table") {
        const cells = (row: unknown) =>
          Array.isArray(row)
            ? (row as unknown[]).map((cell) =>
                typeof cell === "string" ? rewrite(cell, entry.page, entry.folder) : cell,
              )
            : row;
        block.props.headers = cells(block.props.headers);
        if (Array.isArray(block.props.rows)) block.props.rows = block.props.rows.map(cells);
      }
      if (block.content !== before || block.blockType === "table") {
        block.plainText = compute_plain_text(block.blockType, block.content, block.props);
      }
    }
  }
  return resolved;
}
