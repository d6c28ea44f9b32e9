// Chosen and dropped files as import material: tree entries with their images inlined, archives
// set aside, theme files read as text.
import type { MarkdownTreeEntry } from "../../lib/commands/import";
import { file_to_base64 } from "../../lib/file-data";
import { decode_file_text } from "../../lib/decode-file-text";

export { decode_file_text } from "../../lib/decode-file-text";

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

/**
 * Image links of a Markdown text pointed at the images that came with it; `missing` gets the
 * local images it names that did not come.
 */
export function inline_image_links(
  text: string,
  folder: string,
  images: ReadonlyMap<string, string>,
  missing: string[] = [],
): string {
  return text.replace(
    /(!\[[^\]]*\]\()([^)\s]+)((?:\s+"[^"]*")?\))/g,
    (whole: string, open: string, target: string, close: string) => {
      if (/^(https?:|data:|blob:)/i.test(target)) return whole;
      const key = image_key(folder, target);
      const url = key === null ? undefined : images.get(key);
      if (url === undefined) missing.push(target);
      return url === undefined ? whole : `${open}${url}${close}`;
    },
  );
}

/** An imported file's local images that did not come with it: a folder's import brings them. */
export const missing_images_text = (path: string, images: readonly string[]) =>
  `“${path}”引用的图片没有一起导入：${images.join("、")}。请改用「选择整个 Markdown 文件夹」导入，图片会一起带上`;

async function read_data_url(file: Blob, path: string): Promise<string> {
  const ext = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  const mime =
    file.type || (ext === "svg" ? "image/svg+xml" : ext === "jpg" ? "image/jpeg" : `image/${ext}`);
  return `data:${mime};base64,${await file_to_base64(file)}`;
}

/** As the back end words it: the encoding taken, and whether it is only a guess. */
export const legacy_encoding_text = (path: string, encoding: string, guessed = false) =>
  guessed
    ? `“${path}”不是 UTF-8 编码，已按 ${encoding} 编码读取（只是猜测，可能有乱码）`
    : `“${path}”不是 UTF-8 编码，已按 ${encoding} 编码读取`;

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
    const { text, lossy, encoding, guessed } = decode_file_text(
      new Uint8Array(await file.arrayBuffer()),
    );
    if (lossy) material.warnings.push(undecodable_text(path));
    if (encoding !== undefined)
      material.warnings.push(legacy_encoding_text(path, encoding, guessed === true));
    const markdown = ends_with_any(path, [".md", ".markdown"]);
    const missing: string[] = [];
    const content = markdown ? inline_image_links(text, folder_of(path), images, missing) : text;
    if (missing.length > 0) material.warnings.push(missing_images_text(path, missing));
    material.entries.push({ relativePath: path, content });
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
