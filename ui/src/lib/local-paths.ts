// Paths on disk as the interface compares them: either separator, no trailing separator, any
// letter case (the folders may live on a file system that ignores case).

/** Back-slashes as slashes, no trailing slash, lower-case: the form paths are compared in. */
export function normalise_path(path: string): string {
  let text = path.replace(/\\/g, "/");
  while (text.length > 1 && text.endsWith("/")) text = text.slice(0, -1);
  return text.toLowerCase();
}

export function same_path(a: string, b: string): boolean {
  return normalise_path(a) === normalise_path(b);
}

/** True when `path` is `folder` or lies anywhere below it. */
export function is_at_or_below(path: string, folder: string): boolean {
  const inner = normalise_path(path);
  const outer = normalise_path(folder);
  if (inner === outer) return true;
  return inner.startsWith(outer.endsWith("/") ? outer : `${outer}/`);
}

/** The last segment of a path, either separator. */
export function last_segment(path: string): string {
  const parts = path.split(/[\\/]+/).filter((part) => part !== "");
  return parts[parts.length - 1] ?? path;
}

/** The folder holding `path`, as written (no trailing separator); the root for a top entry. */
export function parent_path(path: string): string {
  let text = path;
  while (text.length > 1 && /[\\/]$/.test(text)) text = text.slice(0, -1);
  const cut = Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\"));
  if (cut < 0) return "";
  return cut === 0 ? text.slice(0, 1) : text.slice(0, cut);
}

/** The path with its `from` prefix replaced by `to`; null when it does not lie at or below `from`. */
export function moved_path(path: string, from: string, to: string): string | null {
  if (!is_at_or_below(path, from)) return null;
  let head = from;
  while (head.length > 1 && /[\\/]$/.test(head)) head = head.slice(0, -1);
  return to + path.slice(head.length);
}

const MARKDOWN_NAME = /\.(md|markdown|mdown|mkd)$/i;
const LOCAL_NAME_ENDING = /\.(md|markdown|mdown|mkd|txt)$/i;

/** Opened as a local Markdown document rather than as a text file. */
export function is_markdown_path(path: string): boolean {
  return MARKDOWN_NAME.test(path);
}

/** The heading shown above a local file: its name without the Markdown or text ending. */
export function local_title(doc: { fileName: string; title: string }): string {
  const stem = doc.fileName.replace(LOCAL_NAME_ENDING, "");
  return stem !== "" ? stem : doc.title;
}

/**
 * `moved_path` for stored entries: the rest below `from` is re-joined with the separator the new
 * path uses (a back-slash when it has one), so a list never mixes both in one path.
 */
export function rejoined_path(path: string, from: string, to: string): string | null {
  if (!is_at_or_below(path, from)) return null;
  const rest = path
    .slice(from.replace(/[\\/]+$/, "").length)
    .split(/[\\/]+/)
    .filter((part) => part !== "");
  if (rest.length === 0) return to;
  const separator = to.includes("\\") ? "\\" : "/";
  return [to.replace(/[\\/]+$/, ""), ...rest].join(separator);
}
