// Block references travel as an address: "quirlo://block/<page id>/<block id>".
import { copy_text } from "../../lib/clipboard";
import { send_toast } from "../../lib/window-events";

const PREFIX = "quirlo://block/";
const ADDRESS = /^quirlo:\/\/block\/([^/\s]+)\/([^/\s]+)$/;

export interface BlockReference {
  pageId: string;
  blockId: string;
}

export function block_reference_address(reference: BlockReference): string {
  return `${PREFIX}${reference.pageId}/${reference.blockId}`;
}

/** The reference named by pasted text that is exactly one address (surrounding space ignored). */
export function parse_block_reference(text: string): BlockReference | null {
  const match = ADDRESS.exec(text.trim());
  if (match?.[1] === undefined || match[2] === undefined) return null;
  return { pageId: match[1], blockId: match[2] };
}

/** The Markdown line that becomes a reference block when pasted. */
export function block_reference_markdown(reference: BlockReference): string {
  // i18n-keep: Markdown that is pasted into a note.
  return `[↪ 块引用](${block_reference_address(reference)})`;
}

/** Puts the address on the clipboard; says so only when the clipboard took it. */
export async function copy_block_reference(reference: BlockReference): Promise<boolean> {
  if (!(await copy_text(block_reference_address(reference)))) return false;
  send_toast("已复制块引用，粘贴到其他页面的空行即可");
  return true;
}
