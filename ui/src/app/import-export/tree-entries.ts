// Chosen and dropped files as import material: tree entries with their images inlined, archives
// set aside, theme files read as text.
import type { MarkdownTreeEntry } from "../../lib/commands/import";
import { file_to_base64 } from "../../lib/file-data";

export const MAX_INLINE_IMAGE_BYTES = 2 * 1024 * 1024;
const TEXT_ENDINGS = [".md", ".markdown", ".txt", ".csv"];
const THEME_ENDINGS = [".css", ".quirlo-theme.json", ".vorpen-theme.json"];
const IMAGE_ENDINGS = [".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg"];
const MEDIA_AND_PROGRAMS = [
  "png",
  "jpg",
  "jpeg",
  "gif",
  "webp",
  "svg",
  "bmp",
  "ico",
  "mp4",
  "webm",
  "ogg",
  "mov",
  "mp3",
  "wav",
  "pdf",
  "exe",
  "dll",
  "msi",
  "dmg",
  "7z",
  "rar",
];

/** A file with the path it had inside what was chosen or dropped. */
export interface PickedFile {
  path: string;
  file: Blob & { name: string };
}

export interface StyleFile {
  filename: string;
  content: string;
}

export interface ImportMaterial {
  entries: MarkdownTreeEntry[];
  archives: PickedFile[];
  styles: StyleFile[];
  /** Files read with undecodable bytes replaced, told as the back end tells them. */
  warnings: string[];
}

export const undecodable_text = (path: string) =>
  `“${path}”的编码无法识别，无法解码的字节已替换为 �`;

const ends_with_any = (path: string, endings: readonly string[]) => {
  const lower = path.toLowerCase();
  return endings.some((ending) => lower.endsWith(ending));
};

export const is_theme_path = (path: string) => ends_with_any(path, THEME_ENDINGS);

/** Paths worth handing to the importer: notes, tables, archives, themes, and folders. */
export function is_importable_path(path: string): boolean {
  if (path.trim() === "") return false;
  if (ends_with_any(path, [...TEXT_ENDINGS, ".zip", ...THEME_ENDINGS])) return true;
  return !ends_with_any(
    path,
    MEDIA_AND_PROGRAMS.map((ext) => `.${ext}`),
  );
}

/** Files the editor can attach: a short extension that is not one the importer takes. */
export function is_attachable_path(path: string): boolean {
  const name = path.split(/[\\/]/).pop() ?? "";
  const match = /\.([A-Za-z0-9]{1,8})$/.exec(name);
  if (match === null) return false;
  return !ends_with_any(name, [...TEXT_ENDINGS, ".zip", ...THEME_ENDINGS]);
}

/** Back-slashes become slashes; empty and "." segments go; ".." removes the one before. */
export function normalize_relative_path(path: string): string {
  const out: string[] = [];
  for (const segment of path.replace(/\\/g, "/").split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") out.pop();
    else out.push(segment);
  }
  return out.join("/");
}

function folder_of(path: string): string {
  const at = path.lastIndexOf("/");
  return at < 0 ? "" : path.slice(0, at);
}

function image_key(folder: string, target: string): string | null {
  let source = target.replace(/[#?].*$/, "");
  try {
    source = decodeURIComponent(source);
  } catch {
    // an address that is not valid percent text is used as written
  }
  const joined = source.startsWith("/") ? source : `${folder}/${source}`;
  const key = normalize_relative_path(joined).toLowerCase();
  return key === "" ? null : key;
}

/** Image links of a Markdown text pointed at the images that came with it. */
export function inline_image_links(
  text: string,
  folder: string,
  images: ReadonlyMap<string, string>,
): string {
  return text.replace(
    /(!\[[^\]]*\]\()([^)\s]+)((?:\s+"[^"]*")?\))/g,
    (whole: string, open: string, target: string, close: string) => {
      if (/^(https?:|data:|blob:)/i.test(target)) return whole;
      const key = image_key(folder, target);
      const url = key === null ? undefined : images.get(key);
      return url === undefined ? whole : `${open}${url}${close}`;
    },
  );
}

async function read_data_url(file: Blob, path: string): Promise<string> {
  const ext = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  const mime =
    file.type || (ext === "svg" ? "image/svg+xml" : ext === "jpg" ? "image/jpeg" : `image/${ext}`);
  return `data:${mime};base64,${await file_to_base64(file)}`;
}

export const legacy_encoding_text = (path: string, encoding: string) =>
  `“${path}”不是 UTF-8 编码，已按 ${encoding} 编码读取`;

/** What Windows-1252 writes at 0x80-0x9F (the WHATWG table; some engines' decoders leave it). */
const WINDOWS_1252_HIGH = "€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ";

function decode_windows_1252(bytes: Uint8Array): string {
  let text = "";
  for (const byte of bytes) {
    text +=
      byte >= 0x80 && byte < 0xa0 ? WINDOWS_1252_HIGH[byte - 0x80] : String.fromCharCode(byte);
  }
  return text;
}

/** Bytes that Windows-1252 leaves undefined: text holding them is not in it. */
const UNDEFINED_IN_WINDOWS_1252 = new Set([0x81, 0x8d, 0x8f, 0x90, 0x9d]);
const WINDOWS_1252_LETTERS = new Set([0x83, 0x8a, 0x8c, 0x8e, 0x9a, 0x9c, 0x9e, 0x9f]);

/** "ÿ" (0xFF) is left out: rare in words, and the byte stray binary data holds most. */
const is_windows_1252_letter = (byte: number) =>
  byte >= 0xc0 ? byte !== 0xd7 && byte !== 0xf7 && byte !== 0xff : WINDOWS_1252_LETTERS.has(byte);
const is_ascii_letter = (byte: number | undefined) =>
  byte !== undefined && ((byte >= 0x41 && byte <= 0x5a) || (byte >= 0x61 && byte <= 0x7a));

/** The bytes of GBK characters in the common national set's area (both bytes 0xA1-0xFE). */
function common_chinese_bytes(bytes: Uint8Array): number {
  let score = 0;
  for (let i = 0; i + 1 < bytes.length; i += 1) {
    const lead = bytes[i] ?? 0;
    if (lead < 0x81) continue;
    const trail = bytes[i + 1] ?? 0;
    if (trail >= 0x30 && trail <= 0x39) {
      i += 3; // a four-byte form
      continue;
    }
    if (lead >= 0xa1 && lead <= 0xf7 && trail >= 0xa1 && trail <= 0xfe) score += 2;
    i += 1;
  }
  return score;
}

/** The Windows-1252 letters of runs of one or two high bytes that touch an ASCII letter. */
function accented_latin_bytes(bytes: Uint8Array): number {
  let score = 0;
  for (let i = 0; i < bytes.length;) {
    if ((bytes[i] ?? 0) < 0x80) {
      i += 1;
      continue;
    }
    let end = i;
    let letters = 0;
    while (end < bytes.length && (bytes[end] ?? 0) >= 0x80) {
      if (is_windows_1252_letter(bytes[end] ?? 0)) letters += 1;
      end += 1;
    }
    const beside = is_ascii_letter(bytes[i - 1]) || is_ascii_letter(bytes[end]);
    if (end - i <= 2 && beside) score += letters;
    i = end;
  }
  return score;
}

function strict_decode(label: string, bytes: Uint8Array): string | null {
  try {
    return new TextDecoder(label, { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

/** A file's text decoded as the back end decodes one it reads: a byte-order mark's encoding,
 * else UTF-8, else GBK (the gb18030 decoder) or Windows-1252, whichever the bytes read as
 * (`encoding` names the guess); failing all of them, UTF-8 with replacement characters
 * (`lossy`). */
export function decode_file_text(bytes: Uint8Array): {
  text: string;
  lossy: boolean;
  encoding?: string;
} {
  const marked = (a: number, b: number) => bytes[0] === a && bytes[1] === b;
  if (marked(0xff, 0xfe)) return { text: new TextDecoder("utf-16le").decode(bytes), lossy: false };
  if (marked(0xfe, 0xff)) return { text: new TextDecoder("utf-16be").decode(bytes), lossy: false };
  const utf8 = strict_decode("utf-8", bytes);
  if (utf8 !== null) return { text: utf8, lossy: false };
  const chinese = strict_decode("gbk", bytes);
  const latin = bytes.some((byte) => UNDEFINED_IN_WINDOWS_1252.has(byte))
    ? 0
    : accented_latin_bytes(bytes);
  if (latin > 0 && (chinese === null || latin > common_chinese_bytes(bytes))) {
    return { text: decode_windows_1252(bytes), lossy: false, encoding: "Windows-1252" };
  }
  if (chinese !== null) return { text: chinese, lossy: false, encoding: "GBK" };
  return { text: new TextDecoder("utf-8").decode(bytes), lossy: true };
}

/** Sorts picked files into tree entries, archives and theme files. */
export async function build_import_material(files: readonly PickedFile[]): Promise<ImportMaterial> {
  const material: ImportMaterial = { entries: [], archives: [], styles: [], warnings: [] };
  const images = new Map<string, string>();
  const texts: PickedFile[] = [];
  for (const picked of files) {
    const path = normalize_relative_path(picked.path);
    if (path === "" || path.includes("__MACOSX")) continue;
    const item = { path, file: picked.file };
    if (ends_with_any(path, [".zip"])) material.archives.push(item);
    else if (is_theme_path(path))
      material.styles.push({ filename: picked.file.name, content: await picked.file.text() });
    else if (ends_with_any(path, TEXT_ENDINGS)) texts.push(item);
    else if (ends_with_any(path, IMAGE_ENDINGS) && picked.file.size <= MAX_INLINE_IMAGE_BYTES)
      images.set(path.toLowerCase(), await read_data_url(picked.file, path));
  }
  for (const { path, file } of texts) {
    const { text, lossy, encoding } = decode_file_text(new Uint8Array(await file.arrayBuffer()));
    if (lossy) material.warnings.push(undecodable_text(path));
    if (encoding !== undefined) material.warnings.push(legacy_encoding_text(path, encoding));
    const markdown = ends_with_any(path, [".md", ".markdown"]);
    material.entries.push({
      relativePath: path,
      content: markdown ? inline_image_links(text, folder_of(path), images) : text,
    });
  }
  return material;
}

/** Files of an <input type="file">: their path inside a chosen folder, else their name. */
export function picked_from_input(files: FileList | readonly File[]): PickedFile[] {
  return [...files].map((file) => ({
    path: (file as File & { webkitRelativePath?: string }).webkitRelativePath || file.name,
    file,
  }));
}

/** The files of a drop, folders walked through their entries. */
export async function picked_from_drop(items: DataTransferItemList | null): Promise<PickedFile[]> {
  if (items === null) return [];
  const out: PickedFile[] = [];
  const roots: FileSystemEntry[] = [];
  for (const item of [...items]) {
    if (item.kind !== "file") continue;
    const entry = item.webkitGetAsEntry?.() ?? null;
    const file = entry === null ? item.getAsFile() : null;
    if (entry !== null) roots.push(entry);
    else if (file !== null) out.push({ path: file.name, file });
  }
  const walk = async (entry: FileSystemEntry, prefix: string): Promise<void> => {
    const path = prefix === "" ? entry.name : `${prefix}/${entry.name}`;
    if (entry.isFile) {
      const file = await new Promise<File>((resolve, reject) =>
        (entry as FileSystemFileEntry).file(resolve, reject),
      );
      out.push({ path, file });
      return;
    }
    const reader = (entry as FileSystemDirectoryEntry).createReader();
    for (;;) {
      const batch = await new Promise<FileSystemEntry[]>((resolve, reject) =>
        reader.readEntries(resolve, reject),
      );
      if (batch.length === 0) break;
      for (const child of batch) await walk(child, path);
    }
  };
  for (const root of roots) await walk(root, "");
  return out;
}

/** The file list's lines: at most 30 paths, then how many more there are. */
export function ready_file_lines(entries: readonly MarkdownTreeEntry[]): string[] {
  const lines = entries.slice(0, 30).map((entry) => `📄 ${entry.relativePath}`);
  if (entries.length > 30) lines.push(`... 以及另外 ${entries.length - 30} 个文件`);
  return lines;
}
