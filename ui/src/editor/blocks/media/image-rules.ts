// Addresses typed into an image block, and recognised text turned into Markdown paragraphs.
import { parent_path } from "../../../lib/local-paths";
import {
  is_bare_host_address,
  is_windows_drive_path,
  local_path_from_href,
  safe_image_src,
  safe_media_url,
} from "../../inline";
import { is_local_page_id } from "../../row-contract";

const IMAGE_FILE_NAME = /\.(png|jpe?g|gif|webp|bmp|svg|avif|ico|tiff?)$/i;
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const ROOTED = /^(\/|\.\.?[\\/])/;
const ABSOLUTE = /^(\/|~[\\/])/;

/**
 * True when an image address names a file on disk: a file address, an absolute or drive path, or
 * a relative path. "whale.png" and "images/whale.png" are files; "cdn.example.org/a.png" is a host.
 */
export function is_local_image_path(address: string): boolean {
  const text = address.trim();
  if (text === "") return false;
  if (/^file:/i.test(text) || is_windows_drive_path(text) || ROOTED.test(text)) return true;
  if (SCHEME.test(text)) return false;
  if (!is_bare_host_address(text)) return true;
  return IMAGE_FILE_NAME.test(text.split(/[/?#]/, 1)[0] ?? "");
}

/**
 * The image address for what the user typed: web and image-data addresses as they are, a host
 * without its scheme as https, a path on disk as typed; "" when the result may not be shown
 * (scripts, HTML or SVG data, other schemes).
 */
export function image_address(typed: string): string {
  const address = typed.trim();
  if (is_local_image_path(address)) return address;
  return safe_media_url(is_bare_host_address(address) ? `https://${address}` : address);
}

/** What an image block shows: an address the page loads, a file on disk, or nothing. */
export type ImageSource =
  { kind: "web"; src: string } | { kind: "local"; path: string } | { kind: "none" };

function decoded(path: string): string {
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

/** `relative` joined to `folder`, "." and ".." segments folded. */
function joined_path(folder: string, relative: string): string {
  const parts = folder.split("/");
  for (const part of relative.split(/[\\/]/)) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length > 1) parts.pop();
    } else {
      parts.push(part);
    }
  }
  return parts.join("/") || "/";
}

/**
 * Where an image block's stored address leads. A relative path resolves against the folder of the
 * local note it belongs to; in a workspace page there is no such folder and it stays as written.
 */
export function image_source(stored: string, pageId: string): ImageSource {
  const address = stored.trim();
  if (address === "") return { kind: "none" };
  if (!is_local_image_path(address)) {
    const src = safe_image_src(address);
    return src === "" ? { kind: "none" } : { kind: "web", src };
  }
  const path = (local_path_from_href(address) ?? decoded(address.split(/[?#]/, 1)[0] ?? "")).trim();
  if (ABSOLUTE.test(path) || is_windows_drive_path(path) || !is_local_page_id(pageId)) {
    return { kind: "local", path };
  }
  const folder = parent_path(pageId.slice("local:".length));
  return { kind: "local", path: folder === "" ? path : joined_path(folder, path) };
}

/** Lines that Markdown would read as a heading, quote, list item or numbered item. */
const BLOCK_MARK = /^([#>*+-]|\d+(?=\.))(\.?)(\s)/;

/** Each non-blank line becomes its own paragraph; leading block marks stay literal text. */
export function recognised_text_as_markdown(text: string): string {
  return text
    .split(/\r?\n/)
    .filter((line) => line.trim() !== "")
    .map((line) =>
      line.replace(BLOCK_MARK, (_, mark: string, dot: string, space: string) =>
        dot === "" ? `\\${mark}${space}` : `${mark}\\.${space}`,
      ),
    )
    .join("\n\n");
}
