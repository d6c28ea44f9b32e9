// Address rules for links and media found in block content. Every check reads the address the way
// a browser would: spaces and control characters dropped, case folded.

const SPACES_AND_CONTROLS = /[\s\p{Cc}]/gu;
const SCHEME = /^[a-z0-9+.-]+:/;
const WINDOWS_DRIVE_PATH = /^[A-Za-z]:[\\/]/;
const BARE_HOST = /^(?:localhost(?::\d+)?|[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+)(?:[/?#].*)?$/s;
const SAFE_LINK_PREFIXES = [
  "http:",
  "https:",
  "mailto:",
  "tel:",
  "file:",
  "vscode:",
  "#",
  "./",
  "../",
  "/",
];
const MEDIA_DATA = /^data:(?:image\/(?:png|jpeg|jpg|gif|webp|bmp|avif|x-icon)|video\/[^;,]+)[;,]/;

/** The address as a browser reads its scheme: no spaces or control characters, lower case. */
export function compact_address(text: string): string {
  return text.replace(SPACES_AND_CONTROLS, "").toLowerCase();
}

const starts_with_any = (text: string, prefixes: readonly string[]) =>
  prefixes.some((prefix) => text.startsWith(prefix));

const encode_spaces = (text: string) => text.replace(/ /g, "%20");

export function is_safe_link_href(href: string): boolean {
  const address = compact_address(href);
  if (address === "") return false;
  if (starts_with_any(address, ["javascript:", "vbscript:", "data:"])) return false;
  if (starts_with_any(address, SAFE_LINK_PREFIXES)) return true;
  return !SCHEME.test(address);
}

/** "example.org/x" or "localhost:3000": a host written without its scheme. */
export function is_bare_host_address(text: string): boolean {
  return BARE_HOST.test(text);
}

export function is_windows_drive_path(text: string): boolean {
  return WINDOWS_DRIVE_PATH.test(text);
}

/** The address a link stores for what the user typed or pasted; "" when it may not be stored. */
export function normalize_link_href(raw: string): string {
  let address = raw.trim();
  if (address.startsWith("<") && address.endsWith(">")) address = address.slice(1, -1).trim();
  if (address === "") return "";
  if (is_windows_drive_path(address))
    return `file:///${encode_spaces(address.replace(/\\/g, "/"))}`;
  // Before the safety rule: "localhost:3000" would otherwise read as an unknown scheme.
  if (is_bare_host_address(address)) return `https://${address}`;
  if (!is_safe_link_href(address)) return "";
  // Web, file and relative addresses get their spaces encoded like everything else.
  if (starts_with_any(address.toLowerCase(), ["mailto:", "tel:"])) return address;
  return encode_spaces(address);
}

const SVG_DATA = /^data:image\/svg\+xml[;,]/;

/**
 * The source an image element may load: a media address, or SVG data, which an image element
 * shows without running its scripts (frames, bookmarks and links still refuse it); "" otherwise.
 */
export function safe_image_src(raw: string): string {
  const address = raw.trim();
  return SVG_DATA.test(compact_address(address)) ? address : safe_media_url(address);
}

/** The address of an image, bookmark or embed; "" when it may not be loaded. */
export function safe_media_url(raw: string): string {
  const address = raw.trim();
  if (address === "") return "";
  const compact = compact_address(address);
  const refused = ["javascript:", "vbscript:", "data:text/html", "data:image/svg+xml"];
  if (starts_with_any(compact, refused)) return "";
  if (starts_with_any(compact, ["http:", "https:"]) || MEDIA_DATA.test(compact)) return address;
  if (SCHEME.test(compact)) return "";
  return `https://${address}`;
}

function decode_path(path: string): string {
  try {
    return decodeURIComponent(path);
  } catch {
    return path.replace(/%20/g, " ");
  }
}

/** The file system path a link points at (drive paths with backslashes), or null when not local. */
export function local_path_from_href(href: string): string | null {
  const address = href.trim();
  let path: string;
  if (is_windows_drive_path(address)) {
    path = address.split(/[?#]/, 1)[0] ?? "";
  } else if (address.toLowerCase().startsWith("file://")) {
    const rest = (address.slice("file://".length).split(/[?#]/, 1)[0] ?? "").replace(
      /^\/+(?=[A-Za-z]:)/,
      "",
    );
    path = decode_path(rest);
  } else {
    return null;
  }
  return is_windows_drive_path(path) ? path.replace(/\//g, "\\") : path;
}
