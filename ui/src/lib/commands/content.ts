// Attachments, text recognition and web-page metadata used by the editor's widget blocks.
import { invoke_command } from "../bridge";

export interface UrlMetadata {
  url?: string | null;
  title?: string | null;
  description?: string | null;
  siteName?: string | null;
  favicon?: string | null;
}

export interface Attachment {
  relPath: string;
  fileName?: string | null;
  size?: number | null;
  mime?: string | null;
  imageDataUrl?: string | null;
}

/** `publicOnly` for a fetch the page makes by itself: loopback and private addresses are refused. */
export const fetch_url_metadata = (url: string, options?: { publicOnly: boolean }) =>
  invoke_command<UrlMetadata>("fetch_url_metadata", { url, ...options });
export const ocr_image = (src: string) => invoke_command<string>("ocr_image", { src });
export const attach_file_bytes = (fileName: string, dataBase64: string) =>
  invoke_command<Attachment>("attach_file_bytes", { fileName, dataBase64 });
export const open_attachment = (relPath: string) =>
  invoke_command<null>("open_attachment", { relPath });
export const reveal_attachment = (relPath: string) =>
  invoke_command<null>("reveal_attachment", { relPath });
/** False when the attachment's file is not on this device (sync carries pages only). */
export const attachment_exists = (relPath: string) =>
  invoke_command<boolean>("attachment_exists", { relPath });
/** Copies files on disk into the assets folder; the paths that failed come back as messages. */
export const attach_paths = (paths: string[]) =>
  invoke_command<{ items: Attachment[]; errors: string[] }>("attach_paths", { paths });
