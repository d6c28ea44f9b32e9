// What pasting into a rich-text block or a table cell does. Each step that takes the paste
// stops the browser's own paste; nothing from the clipboard reaches the page unsanitised.
import type { ClipboardEvent as ReactClipboardEvent } from "react";
import type { Block, Page } from "../../lib/types";
import {
  html_clipboard_to_markdown,
  looks_like_markdown,
  upgrade_inline_markdown,
} from "../markdown";
import { is_blank_content } from "../model/block-text";
import type { EditorPreferences } from "../model/preferences";
import type { EditorRowCallbacks } from "../row-contract";
import { block_reference_markdown, parse_block_reference } from "./block-reference";
import { insert_html_at_caret } from "./caret";
import { NO_BREAK_SPACE, plain_text_to_html } from "./html-text";
import { create_link } from "./link-element";
import { html_looks_structured, is_block_markdown, single_web_address } from "./paste-rules";

export type PasteEvent = ClipboardEvent | ReactClipboardEvent;

export interface RichPasteTarget {
  block: Block;
  editable: HTMLElement;
  preferences: Pick<EditorPreferences, "smartMarkdownPaste">;
  pages: readonly Page[];
  callbacks: Pick<
    EditorRowCallbacks,
    "onPasteImageFile" | "onPasteAttachmentFile" | "onSmartMarkdownPaste" | "onMarkdownConvert"
  >;
  /** A single web address was pasted into an empty paragraph: offer to turn it into a card. */
  onOfferUrl: (url: string) => void;
}

function pasted_files(data: DataTransfer): { image: File | null; other: File | null } {
  const items = Array.from(data.items ?? []).filter((item) => item.kind === "file");
  const from_items = items.map((item) => item.getAsFile()).filter((file) => file !== null);
  const files = Array.from(data.files ?? []);
  const is_image = (file: File) => file.type.startsWith("image/");
  const image = from_items.find(is_image) ?? files.find(is_image) ?? null;
  return { image, other: from_items[0] ?? files[0] ?? null };
}

function web_link_html(document: Document, address: string): string {
  const link = create_link(document, address);
  link.textContent = address;
  return `${link.outerHTML}${NO_BREAK_SPACE}`;
}

/** The paste handler of a rich-text block. */
export function paste_into_rich_text(event: PasteEvent, target: RichPasteTarget): void {
  const data = event.clipboardData;
  if (data === null) return;
  const { block, editable, callbacks } = target;
  const smart = target.preferences.smartMarkdownPaste;
  const blank = is_blank_content(editable.innerHTML);
  const take = () => event.preventDefault();

  const { image, other } = pasted_files(data);
  if (image !== null || other !== null) {
    take();
    if (image !== null) callbacks.onPasteImageFile(block.id, image, blank);
    else if (other !== null) callbacks.onPasteAttachmentFile(block.id, other, blank);
    return;
  }

  const html = data.getData("text/html");
  if (smart && html_looks_structured(html)) {
    const markdown = html_clipboard_to_markdown(html);
    if (is_block_markdown(markdown)) {
      take();
      callbacks.onSmartMarkdownPaste(block.id, markdown);
      return;
    }
  }

  const text = data.getData("text/plain");
  if (text === "") {
    // HTML without a text form: still only what the sanitiser keeps.
    if (html.trim() !== "") {
      take();
      insert_html_at_caret(editable, html);
    }
    return;
  }

  const reference = parse_block_reference(text);
  if (reference !== null) {
    take();
    if (block.blockType === "paragraph" && blank) {
      const props = { refPageId: reference.pageId, refBlockId: reference.blockId };
      callbacks.onMarkdownConvert(block.id, "ref", "", props);
    } else {
      callbacks.onSmartMarkdownPaste(block.id, block_reference_markdown(reference));
    }
    return;
  }

  const address = single_web_address(text);
  if (address !== null) {
    take();
    insert_html_at_caret(editable, web_link_html(editable.ownerDocument, address));
    if (block.blockType === "paragraph" && blank) target.onOfferUrl(address);
    return;
  }

  take();
  if (smart && looks_like_markdown(text)) {
    callbacks.onSmartMarkdownPaste(block.id, text);
    return;
  }
  const escaped = plain_text_to_html(text);
  insert_html_at_caret(editable, smart ? upgrade_inline_markdown(escaped, target.pages) : escaped);
}

/** The paste handler of a table cell: the plain text only, with inline Markdown upgraded. */
export function paste_into_table_cell(
  event: PasteEvent,
  cell: HTMLElement,
  pages: readonly Page[],
): void {
  event.preventDefault();
  const text = event.clipboardData?.getData("text/plain") ?? "";
  if (text === "") return;
  insert_html_at_caret(cell, upgrade_inline_markdown(plain_text_to_html(text), pages));
}
