// Workspace archives: reading an imported ZIP within fixed bounds, and packing the export.
import { Unzip, UnzipInflate, zipSync, type UnzipFile, type Zippable } from "fflate";
import type { ImportResult } from "../types";
import { decode_file_text } from "../decode-file-text";
import {
  browser_export_markdown,
  cell_text,
  database_columns,
  safe_file_name,
} from "./export-markdown";
import { browser_save_file } from "./save-file";
import { browser_import_tree, normalize_path, type TreeEntry } from "./tree-import";
import { bytes_to_base64 } from "./host-bridge";
import { type BrowserWorkspaceStore, live_pages } from "./workspace-store";

/** What one import may unpack, nested archives included: far above what local storage holds, and
 * low enough that a bomb is refused within a second. */
export const ARCHIVE_LIMITS = { entries: 10_000, bytes: 100 * 1024 * 1024, depth: 3 };
export const ARCHIVE_TOO_LARGE =
  "压缩包过大：超过 10,000 个文件或解压后超过 100 MB，未导入任何内容";
const IMAGE_LIMIT = 2 * 1024 * 1024;
const IMAGE = /\.(png|jpe?g|gif|webp|svg)$/i;
const TEXT = /\.(md|markdown|txt|csv)$/i;

class ArchiveTooLarge extends Error {}

interface Budget {
  entries: number;
  bytes: number;
  exceeded: boolean;
}

interface Unpacked {
  texts: TreeEntry[];
  images: Map<string, string>;
}

function image_type(name: string): string {
  const extension = (/\.([a-z]+)$/i.exec(name)?.[1] ?? "").toLowerCase();
  if (extension === "svg") return "image/svg+xml";
  if (extension === "jpg" || extension === "jpeg") return "image/jpeg";
  return `image/${extension}`;
}

function joined(chunks: readonly Uint8Array[], size: number): Uint8Array {
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

const PUSH_SLICE = 16 * 1024;
const END_RECORD = 0x06054b50;
const END_RECORD_64 = 0x06064b50;
const END_LOCATOR_64 = 0x07064b50;
const DIRECTORY_ENTRY = 0x02014b50;
const ZIP64_EXTRA = 0x0001;
const NAMES = new TextDecoder();

/** Whether an entry of this name is inflated at this depth, and as what. */
function entry_kind(name: string, depth: number): "archive" | "image" | "text" | null {
  if (name.endsWith("/") || name.includes("__MACOSX")) return null;
  if (/\.zip$/i.test(name)) return depth < ARCHIVE_LIMITS.depth ? "archive" : null;
  if (IMAGE.test(name)) return "image";
  return TEXT.test(name) ? "text" : null;
}

/** The entries and inflated bytes the archive's central directory declares for what the import
 * reads, or null when there is no directory to read (the reader then finds the fault). */
function declared_load(
  bytes: Uint8Array,
  depth: number,
): { entries: number; bytes: number } | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 65_535); at -= 1) {
    if (view.getUint32(at, true) === END_RECORD) {
      end = at;
      break;
    }
  }
  if (end < 0) return null;
  let count = view.getUint16(end + 10, true);
  let offset = view.getUint32(end + 16, true);
  const locator = end - 20;
  if (locator >= 0 && view.getUint32(locator, true) === END_LOCATOR_64) {
    const record = Number(view.getBigUint64(locator + 8, true));
    if (record + 56 > bytes.length || view.getUint32(record, true) !== END_RECORD_64) return null;
    count = Number(view.getBigUint64(record + 32, true));
    offset = Number(view.getBigUint64(record + 48, true));
  }
  const load = { entries: 0, bytes: 0 };
  let at = offset;
  for (let index = 0; index < count; index += 1) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== DIRECTORY_ENTRY) return null;
    let size = view.getUint32(at + 24, true);
    const name_length = view.getUint16(at + 28, true);
    const extra_length = view.getUint16(at + 30, true);
    const comment_length = view.getUint16(at + 32, true);
    const name_at = at + 46;
    if (name_at + name_length + extra_length > bytes.length) return null;
    if (size === 0xffffffff) {
      // The 64-bit size stands first in the zip64 extra field.
      for (let field = name_at + name_length; field + 4 <= name_at + name_length + extra_length;) {
        const id = view.getUint16(field, true);
        const length = view.getUint16(field + 2, true);
        if (id === ZIP64_EXTRA && length >= 8) size = Number(view.getBigUint64(field + 4, true));
        field += 4 + length;
      }
    }
    const kind = entry_kind(NAMES.decode(bytes.subarray(name_at, name_at + name_length)), depth);
    load.entries += 1;
    if (kind !== null && !(kind === "image" && size > IMAGE_LIMIT)) load.bytes += size;
    at = name_at + name_length + extra_length + comment_length;
  }
  return load;
}

/** Inflates only what the import keeps, counting entries and bytes as it goes. */
function unpack(bytes: Uint8Array, depth: number, budget: Budget, into: Unpacked): void {
  // What the directory declares is refused before anything is inflated; the counts while
  // inflating catch headers that understate.
  const declared = declared_load(bytes, depth);
  if (
    declared !== null &&
    (budget.entries + declared.entries > ARCHIVE_LIMITS.entries ||
      budget.bytes + declared.bytes > ARCHIVE_LIMITS.bytes)
  )
    throw new ArchiveTooLarge();
  const nested: Uint8Array[] = [];
  const unzip = new Unzip();
  unzip.register(UnzipInflate);
  unzip.onfile = (file: UnzipFile) => {
    budget.entries += 1;
    if (budget.entries > ARCHIVE_LIMITS.entries) throw new ArchiveTooLarge();
    const name = file.name;
    const kind = entry_kind(name, depth);
    if (kind === null) return;
    const archive = kind === "archive";
    const image = kind === "image";
    const declared = file.originalSize ?? 0;
    if (image && declared > IMAGE_LIMIT) return;
    if (budget.bytes + declared > ARCHIVE_LIMITS.bytes) throw new ArchiveTooLarge();
    const chunks: Uint8Array[] = [];
    let size = 0;
    let failed = false;
    file.ondata = (error, chunk, final) => {
      // The reader passes no error as undefined, not null.
      if (error || failed) {
        failed = true;
        return;
      }
      size += chunk.length;
      budget.bytes += chunk.length;
      // The reader turns a throw here into an error for this entry, so the limit is a flag that
      // stops this entry now and the whole archive after the current slice.
      if (budget.bytes > ARCHIVE_LIMITS.bytes) {
        budget.exceeded = true;
        failed = true;
        file.terminate();
        return;
      }
      chunks.push(chunk);
      if (!final) return;
      const data = joined(chunks, size);
      const path = normalize_path(name);
      if (archive) nested.push(data);
      else if (image) {
        if (size <= IMAGE_LIMIT)
          into.images.set(
            path.toLowerCase(),
            `data:${image_type(name)};base64,${bytes_to_base64(data)}`,
          );
      } else into.texts.push({ relativePath: path, content: decode_file_text(data).text });
    };
    file.start();
  };
  // The reader recurses once per entry within one push; slices keep its depth small.
  for (let start = 0; start < bytes.length; start += PUSH_SLICE) {
    unzip.push(bytes.subarray(start, start + PUSH_SLICE), start + PUSH_SLICE >= bytes.length);
    if (budget.exceeded) throw new ArchiveTooLarge();
  }
  // Entries of a nested archive stand at the archive root.
  for (const inner of nested) {
    try {
      unpack(inner, depth + 1, budget, into);
    } catch (error) {
      if (error instanceof ArchiveTooLarge) throw error;
      // An unreadable nested archive is skipped like any unreadable entry.
    }
  }
}

function base64_bytes(text: string): Uint8Array {
  const comma = text.indexOf(",");
  const binary = atob((comma === -1 ? text : text.slice(comma + 1)).replace(/\s+/g, ""));
  const bytes = new Uint8Array(binary.length);
  for (let at = 0; at < binary.length; at += 1) bytes[at] = binary.charCodeAt(at);
  return bytes;
}

/** The archive's text and image entries, or an error when it passes the limits. */
export function read_archive(bytes: Uint8Array): Unpacked {
  const unpacked: Unpacked = { texts: [], images: new Map() };
  try {
    unpack(bytes, 0, { entries: 0, bytes: 0, exceeded: false }, unpacked);
  } catch (error) {
    if (error instanceof ArchiveTooLarge) throw new Error(ARCHIVE_TOO_LARGE, { cause: error });
    throw new Error("无法读取压缩包，请确认它是有效的 .zip 文件", { cause: error });
  }
  const tops = new Set(
    unpacked.texts.map((entry) =>
      entry.relativePath.includes("/") ? entry.relativePath.split("/")[0] : "",
    ),
  );
  const [top] = tops;
  if (tops.size === 1 && top !== undefined && top.startsWith("Export-")) {
    const strip = (path: string) =>
      path.startsWith(`${top}/`) ? path.slice(top.length + 1) : path;
    unpacked.texts = unpacked.texts.map((entry) => ({
      ...entry,
      relativePath: strip(entry.relativePath),
    }));
    const lower = `${top.toLowerCase()}/`;
    unpacked.images = new Map(
      [...unpacked.images].map(([path, data]) => [
        path.startsWith(lower) ? path.slice(lower.length) : path,
        data,
      ]),
    );
  }
  return unpacked;
}

export function import_vorpen_zip_bytes(
  store: BrowserWorkspaceStore,
  zipBase64: string,
  parentId: string | null,
): ImportResult {
  const archive = read_archive(base64_bytes(zipBase64));
  return browser_import_tree(store, archive.texts, parentId, archive.images);
}

/** Spreadsheets run a cell that starts like a formula: such a cell gets a leading apostrophe,
 * which they show as text. Numbers stay numbers. Apostrophes already in front are the cell's
 * own: what follows them decides, so that an import can tell the guard from them. */
function spreadsheet_text(text: string): string {
  const rest = text.replace(/^'+/, "");
  const formula = /^[=+\-@\t\r]/.test(rest);
  return formula && !/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(rest) ? `'${text}` : text;
}

function csv_field(cell: string): string {
  const text = spreadsheet_text(cell);
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function database_csv(store: BrowserWorkspaceStore, pageId: string): string {
  const columns = database_columns(store, pageId);
  const rows = store.dbRows
    .filter((row) => row.pageId === pageId)
    .sort((a, b) => a.sortOrder - b.sortOrder);
  const lines = [columns.map((column) => csv_field(column.name)).join(",")];
  for (const row of rows) {
    lines.push(
      columns
        .map((column) => csv_field(cell_text(column, row.cells[column.id], ["Yes", "No"])))
        .join(","),
    );
  }
  return `\uFEFF${lines.join("\n")}\n`;
}

/** The export's files: each live page's Markdown under its live ancestors' titles. */
export function workspace_files(store: BrowserWorkspaceStore): Record<string, Uint8Array> {
  const live = new Map(live_pages(store).map((page) => [page.id, page]));
  const encoder = new TextEncoder();
  const files: Record<string, Uint8Array> = {};
  const taken = new Set<string>();
  const place = (stem: string, extension: string, text: string) => {
    let path = `${stem}${extension}`;
    for (let number = 2; taken.has(path.toLowerCase()); number += 1)
      path = `${stem} (${number})${extension}`;
    taken.add(path.toLowerCase());
    files[path] = encoder.encode(text);
    return path.slice(0, -extension.length);
  };
  for (const page of live.values()) {
    const folders: string[] = [];
    const seen = new Set([page.id]);
    for (
      let at = page.parentId === null ? undefined : live.get(page.parentId);
      at !== undefined && !seen.has(at.id);
    ) {
      seen.add(at.id);
      folders.unshift(safe_file_name(at.title));
      at = at.parentId === null ? undefined : live.get(at.parentId);
    }
    const exported = browser_export_markdown(store, page.id);
    const base = [...folders, exported.filename.slice(0, -3)].join("/");
    const stem = place(base, ".md", exported.markdown);
    if (page.pageType === "database") place(stem, ".csv", database_csv(store, page.id));
  }
  return files;
}

export async function export_workspace_zip_dialog(
  store: BrowserWorkspaceStore,
  defaultName: string,
): Promise<{ savedPath: string; base64: string }> {
  const given = defaultName.trim() || "vorpen-workspace-backup.zip";
  const name = /\.zip$/i.test(given) ? given : `${given}.zip`;
  // Made on Unix with 0644 files: unzip then reads the names as UTF-8 instead of a DOS code page.
  const files = Object.fromEntries(
    Object.entries(workspace_files(store)).map(([path, data]) => [
      path,
      [data, { os: 3, attrs: 0o644 << 16 }],
    ]),
  );
  const archive = zipSync(files as Zippable, { level: 6 });
  await browser_save_file(name, archive, "application/zip");
  return { savedPath: name, base64: bytes_to_base64(archive) };
}
