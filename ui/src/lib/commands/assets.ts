// Images and attachments stored by the back end for the editor.
import { invoke_command } from "../bridge";

export interface AttachmentItem {
  relPath: string;
  fileName: string;
  size: number;
  mime: string;
  imageDataUrl?: string | null;
}

export const save_asset_image = (filename: string, dataBase64: string, mimeType: string) =>
  invoke_command<{ filePath: string; assetUrl: string }>("save_asset_image", {
    filename,
    dataBase64,
    mimeType,
  });

export const save_local_note_image = (
  notePath: string,
  filename: string,
  dataBase64: string,
  mimeType: string,
) =>
  invoke_command<{ relativePath: string; filePath: string; displayUrl: string }>(
    "save_local_note_image",
    { notePath, filename, dataBase64, mimeType },
  );

export const attach_file_bytes = (fileName: string, dataBase64: string) =>
  invoke_command<AttachmentItem>("attach_file_bytes", { fileName, dataBase64 });
