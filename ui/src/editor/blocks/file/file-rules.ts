// What a file card shows about an attachment: its kind by extension and its size.

export type FileKind = "document" | "sheet" | "slides" | "archive" | "audio" | "video" | "other";

const KIND_BY_EXTENSION: ReadonlyMap<string, FileKind> = new Map(
  (
    [
      ["document", "pdf doc docx txt md rtf pages"],
      ["sheet", "xls xlsx csv numbers"],
      ["slides", "ppt pptx key"],
      ["archive", "zip rar 7z gz tar"],
      ["audio", "mp3 wav m4a flac aac"],
      ["video", "mp4 mov mkv avi webm"],
    ] as const
  ).flatMap(([kind, list]) => list.split(" ").map((extension) => [extension, kind] as const)),
);

/** The lower-cased text after the last dot, or "" when the name has none. */
export function file_extension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot <= 0 || dot === name.length - 1 ? "" : name.slice(dot + 1).toLowerCase();
}

export function file_kind(name: string): FileKind {
  return KIND_BY_EXTENSION.get(file_extension(name)) ?? "other";
}

const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

export function file_size_text(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${(bytes / KIB).toFixed(bytes < 10 * KIB ? 1 : 0)} KB`;
  if (bytes < GIB) return `${(bytes / MIB).toFixed(1)} MB`;
  return `${(bytes / GIB).toFixed(2)} GB`;
}

/** The card's second line: upper-cased extension and size, two spaces apart. */
export function file_meta_line(name: string, size: unknown): string {
  const parts = [file_extension(name).toUpperCase()];
  if (typeof size === "number" && Number.isFinite(size) && size >= 0) {
    parts.push(file_size_text(size));
  }
  return parts.filter((part) => part !== "").join("  ");
}
