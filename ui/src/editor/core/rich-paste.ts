// What a paste into a rich-text block does, in order: files, structured HTML as Markdown, block
// references, a single web address, Markdown text, and finally plain text at the caret. Pasted
// markup never reaches the content unsanitised.
import type { Block } from "../../lib/types";
import {
  block_reference_markdown,
  escape_html,
  parse_block_reference,
  plain_text_to_html,
  sanitize_html,
} from "../inline";
import {
  html_clipboard_to_markdown,
  looks_like_markdown,
  upgrade_inline_markdown,
} from "../markdown";
import { is_blank_content } from "../model/block-text";
import type { BlockBodyProps } from "../row-contract";

const CODE_EDITOR_HTML = /vscode|monaco|jetbrains|white-space:\s*pre/i;
const STRUCTURE = /<(?:h[1-6]|ul|ol|table|blockquote|pre|img|hr)\b/i;
const CODE_STRUCTURE = /<(?:h[1-6]|li|table)\b/i;
const PARAGRAPH = /<(?:p|div)\b/gi;
const MARKDOWN_START = /^(?:#{1,3} |> |- |\* |\d+\. |!\[|```|\|)/;
const WEB_ADDRESS = /^https?:\/\/[^\s<>"]+$/;

/** HTML that carries document structure worth keeping as blocks. */
export function is_structured_html(html: string): boolean {
  if (html.trim() === "") return false;
  if (CODE_EDITOR_HTML.test(html) && !CODE_STRUCTURE.test(html)) return false;
  return STRUCTURE.test(html) || (html.match(PARAGRAPH)?.length ?? 0) >= 2;
}

/** Converted HTML is pasted as Markdown only when it reads as more than one inline run. */
export function is_block_markdown(markdown: string): boolean {
  return markdown.includes("\n") || MARKDOWN_START.test(markdown);
}

function insert_at_caret(html: string): void {
  document.execCommand("insertHTML", false, sanitize_html(html));
}

function first_file(data: DataTransfer): File | null {
  for (const item of data.items) {
    const file = item.kind === "file" ? item.getAsFile() : null;
    if (file?.type.startsWith("image/") === true) return file;
  }
  const files = [...data.files];
  return files.find((file) => file.type.startsWith("image/")) ?? files[0] ?? null;
}

/** True when the paste was handled here (the browser's own paste is then prevented). */
export function paste_into_rich_block(
  data: DataTransfer,
  element: HTMLElement,
  body: Pick<BlockBodyProps, "callbacks" | "preferences" | "pages"> & { block: Block },
): boolean {
  const { block, callbacks, preferences } = body;
  const blank = is_blank_content(element.innerHTML);
  const file = first_file(data);
  if (file !== null) {
    if (file.type.startsWith("image/")) callbacks.onPasteImageFile(block.id, file, blank);
    else callbacks.onPasteAttachmentFile(block.id, file, blank);
    return true;
  }
  const smart = preferences.smartMarkdownPaste;
  const html = data.getData("text/html");
  if (smart && is_structured_html(html)) {
    const markdown = html_clipboard_to_markdown(html);
    if (is_block_markdown(markdown)) {
      callbacks.onSmartMarkdownPaste(block.id, markdown);
      return true;
    }
  }
  const text = data.getData("text/plain");
  if (text === "") return false;
  const reference = parse_block_reference(text);
  if (reference !== null) {
    if (blank && block.blockType === "paragraph") {
      callbacks.onMarkdownConvert(block.id, "ref", "", {
        refPageId: reference.pageId,
        refBlockId: reference.blockId,
      });
    } else {
      callbacks.onSmartMarkdownPaste(block.id, block_reference_markdown(reference));
    }
    return true;
  }
  const trimmed = text.trim();
  if (WEB_ADDRESS.test(trimmed)) {
    const address = escape_html(trimmed);
    insert_at_caret(`<a class="nb-inline-link" href="${address}">${address}</a>\u00a0`);
    return true;
  }
  if (smart && looks_like_markdown(text)) {
    callbacks.onSmartMarkdownPaste(block.id, text);
    return true;
  }
  const plain = plain_text_to_html(text);
  insert_at_caret(smart ? upgrade_inline_markdown(plain, body.pages) : plain);
  return true;
}
