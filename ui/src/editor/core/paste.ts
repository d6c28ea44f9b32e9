// Images and files pasted into a block: stored through the back end and placed as image or file
// blocks. Results are applied to the editor's newest list, not the one of the moment of pasting.
import { error_text, ERROR_TEXT_RULES, is_desktop_shell } from "../../lib/bridge";
import {
  download_image_asset,
  save_asset_image,
  save_local_note_image,
} from "../../lib/commands/assets";
import { attach_file_bytes } from "../../lib/commands/content";
import type { Block, BlockProps } from "../../lib/types";
import { is_blank_content } from "../model/block-text";
import { changed_block, new_block } from "../model/block-types";
import { place_blocks, update_block, type ListEdit } from "../model/block-list";
import { send_toast as show_toast } from "../../lib/window-events";
import { is_local_page_id } from "../row-contract";

export const ATTACHMENT_LIMIT_BYTES = 209_715_200;
const GENERIC_IMAGE_NAME = /^image\.(png|jpe?g|webp|gif)$/i;

function read_data_url(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(file);
  });
}

function base64_of(dataUrl: string): string {
  const comma = dataUrl.indexOf(",");
  return comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
}

function without_extension(name: string): string {
  return name.replace(/\.[^.]*$/, "");
}

/** The stored name of a pasted image: clipboard images called "image.png" get a unique one. */
export function pasted_image_name(
  file: { name: string; type: string },
  now: number,
): { fileName: string; caption: string } {
  const subtype = (file.type.split("/")[1] ?? "").replace(/[^a-z0-9]/gi, "");
  const extension = subtype === "" ? "png" : subtype;
  if (file.name === "" || GENERIC_IMAGE_NAME.test(file.name)) {
    return { fileName: `paste-${now}.${extension}`, caption: "" };
  }
  return { fileName: file.name, caption: without_extension(file.name) };
}

/** New blocks in place of an empty target or after it; a trailing paragraph takes the caret. */
function placed(
  blocks: readonly Block[],
  targetId: string,
  added: Block,
  replace: boolean,
): ListEdit {
  const result = place_blocks(blocks, targetId, [added], replace, added.pageId);
  const caretId = result.trailing?.id ?? added.id;
  return { blocks: result.blocks, caret: { id: caretId, placement: "start" } };
}

async function stored_image_props(
  pageId: string,
  file: File,
  fileName: string,
  imageSaveMode: string,
): Promise<BlockProps> {
  const dataUrl = await read_data_url(file);
  const base64 = base64_of(dataUrl);
  try {
    if (is_local_page_id(pageId)) {
      const answer = await save_local_note_image(pageId.slice(6), fileName, base64, file.type);
      return { url: answer.displayUrl, localSrc: answer.relativePath };
    }
    if (imageSaveMode !== "base64") {
      return { url: (await save_asset_image(fileName, base64, file.type)).assetUrl };
    }
  } catch {
    // The image stays in the page as its data address.
  }
  return { url: dataUrl };
}

export interface PasteContext {
  pageId: string;
  imageSaveMode: string;
  blocks: () => readonly Block[];
  apply: (edit: ListEdit) => void;
}

export async function paste_image(
  context: PasteContext,
  targetId: string,
  file: File,
  replace: boolean,
): Promise<void> {
  const { fileName, caption } = pasted_image_name(file, Date.now());
  const stored = await stored_image_props(context.pageId, file, fileName, context.imageSaveMode);
  const blocks = context.blocks();
  const target = blocks.find((block) => block.id === targetId);
  if (target?.blockType === "image") {
    const props: BlockProps = { ...target.props, ...stored };
    if (typeof props.caption !== "string" || props.caption === "") props.caption = caption;
    if (typeof props.imageWidth !== "string" || props.imageWidth === "") props.imageWidth = "full";
    const next = update_block(blocks, targetId, (block) => changed_block(block, { props }));
    context.apply({ blocks: next, caret: null });
    return;
  }
  const image = new_block(context.pageId, "image", "", { ...stored, caption, imageWidth: "full" });
  context.apply(placed(blocks, targetId, image, replace));
}

export async function paste_attachment(
  context: PasteContext,
  targetId: string,
  file: File,
  replace: boolean,
): Promise<void> {
  if (is_local_page_id(context.pageId)) {
    show_toast("磁盘上的 Markdown 文件暂不支持附件，请在工作区页面里添加");
    return;
  }
  if (file.size > ATTACHMENT_LIMIT_BYTES) {
    show_toast(`「${file.name}」超过 200 MB，无法作为附件`);
    return;
  }
  let answer;
  try {
    const base64 = base64_of(await read_data_url(file));
    answer = await attach_file_bytes(file.name || "附件", base64);
  } catch (error) {
    show_toast(`添加附件失败：${error_text(error, ERROR_TEXT_RULES.media)}`);
    return;
  }
  const added =
    typeof answer.imageDataUrl === "string" && answer.imageDataUrl !== ""
      ? new_block(context.pageId, "image", "", {
          url: answer.imageDataUrl,
          caption: without_extension(file.name),
          imageWidth: "full",
        })
      : new_block(context.pageId, "file", "", {
          filePath: answer.relPath,
          fileName: answer.fileName || file.name,
          fileSize: answer.size ?? file.size,
          mimeType: answer.mime || file.type,
        });
  context.apply(placed(context.blocks(), targetId, added, replace));
}

const LOCALISED_IMAGES = 30;

/** Parsed blocks in place of an empty paragraph or after the target; a last divider gets a paragraph. */
export function markdown_paste_edit(
  blocks: readonly Block[],
  targetId: string,
  parsed: readonly Block[],
): ListEdit | null {
  const last = parsed[parsed.length - 1];
  if (last === undefined) return null;
  const index = blocks.findIndex((block) => block.id === targetId);
  const target = blocks[index];
  const replace = target?.blockType === "paragraph" && is_blank_content(target.content);
  const added = [...parsed];
  let caret: ListEdit["caret"] = { id: last.id, placement: "end" };
  if (last.blockType === "divider") {
    const paragraph = new_block(last.pageId, "paragraph");
    added.push(paragraph);
    caret = { id: paragraph.id, placement: "start" };
  }
  const at = index < 0 ? blocks.length : index + (replace ? 0 : 1);
  const next = [...blocks.slice(0, at), ...added, ...blocks.slice(replace ? at + 1 : at)];
  return { blocks: next, caret };
}

/** Web images of a paste are stored locally, one request each, applied as they arrive. */
export function localise_remote_images(context: PasteContext, pasted: readonly Block[]): void {
  if (!is_desktop_shell() || is_local_page_id(context.pageId)) return;
  const remote = pasted
    .filter((block) => block.blockType === "image")
    .filter((block) => typeof block.props.url === "string" && /^https?:\/\//i.test(block.props.url))
    .slice(0, LOCALISED_IMAGES);
  for (const image of remote) {
    const url = image.props.url as string;
    download_image_asset(url).then(
      (local) => {
        if (typeof local !== "string" || local === "") return;
        const blocks = context.blocks();
        const current = blocks.find((block) => block.id === image.id);
        if (current?.props.url !== url) return;
        const props = { ...current.props, url: local };
        const next = update_block(blocks, image.id, (block) => changed_block(block, { props }));
        context.apply({ blocks: next, caret: null });
      },
      () => undefined,
    );
  }
}
