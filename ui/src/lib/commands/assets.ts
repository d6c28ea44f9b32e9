// Images stored by the back end for the editor: pasted ones and web images made local.
import { invoke_command } from "../bridge";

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

/** The address the image block uses instead of the web address. */
export const download_image_asset = (url: string) =>
  invoke_command<string | null>("download_image_asset", { url });
