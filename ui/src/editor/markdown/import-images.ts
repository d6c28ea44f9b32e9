// Images of an imported Markdown tree: relative image paths resolved to the imported image data.
import { percent_decoded } from "./html-text";

const ID = "(?:[0-9a-f]{32}|[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})(?:_all)?";
const ONLY_ID = new RegExp(`^${ID}$`, "i");
const TRAILING_ID = new RegExp(`\\s+${ID}$`, "i");

/** A file or folder name as a page title: export ids removed, "无标题" when nothing is left. */
export function clean_import_title(text: string): string {
  const trimmed = text.trim();
  if (trimmed === "" || ONLY_ID.test(trimmed)) return "无标题";
  return trimmed.replace(TRAILING_ID, "").trim() || "无标题";
}

function clean_path(path: string): string {
  return path
    .split("/")
    .map((part) => clean_import_title(part).toLowerCase())
    .join("/");
}

/** The imported images by lower-cased path, and by path with every part cleaned as a title. */
export interface ImageTable {
  byPath: ReadonlyMap<string, string>;
  byCleanPath: ReadonlyMap<string, string>;
}

/** `images` maps lower-cased paths inside the import to image data. */
export function image_table(images: ReadonlyMap<string, string>): ImageTable {
  const byCleanPath = new Map<string, string>();
  for (const [path, data] of images) byCleanPath.set(clean_path(path), data);
  return { byPath: images, byCleanPath };
}

/** `folder` joined with `address`, "." and ".." resolved, without query and fragment. */
function resolved_path(folder: string, address: string): string {
  const parts: string[] = [];
  const joined = `${folder}/${percent_decoded(address).split(/[?#]/, 1)[0] ?? ""}`;
  for (const part of joined.replace(/\\/g, "/").split("/")) {
    if (part === "..") parts.pop();
    else if (part !== "" && part !== ".") parts.push(part);
  }
  return parts.join("/").toLowerCase();
}

/** The image data for an address inside the import, or the address unchanged. */
export function resolve_import_image(address: string, folder: string, table: ImageTable): string {
  if (/^(?:https?|data|blob):/i.test(address)) return address;
  const path = resolved_path(folder, address);
  return table.byPath.get(path) ?? table.byCleanPath.get(clean_path(path)) ?? address;
}
