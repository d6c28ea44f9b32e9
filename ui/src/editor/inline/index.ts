// Inline formatting, links, tags and paste inside rich-text blocks.
//
// What the page editor and its rows use:
// - `sanitize_html(html)`: the one gate for HTML put into a page (block content, table cells,
//   previews, reference cards, converted Markdown).
// - Addresses: `is_safe_link_href`, `normalize_link_href`, `safe_media_url` (images, bookmarks,
//   embeds), `safe_image_src` (what an image element shows), `local_path_from_href`, `is_bare_host_address`, `is_windows_drive_path`; `open_link_target(href)` for clicks on links.
// - Tags: `find_hashtags(text)` gives each tag with its UTF-16 start and end.
// - Keys: `handle_format_keydown(event, editable, keymap)` first in a rich-text block's or table
//   cell's key handler; `apply_inline_markdown_at_caret(editable, render)` after each input.
// - `toggle_inline_wrap(editable, tag, class)` for inline code and highlight.
// - Links: `link_html(href, labelHtml)` for a normalised address; page links:
//   `page_link_html(page)`, `append_page_link(content, page)`.
// - Block references: `parse_block_reference`, `block_reference_address`,
//   `block_reference_markdown`, `copy_block_reference`.
// - Paste: `paste_into_rich_text(event, target)` is a rich-text block's paste handler (files,
//   structured HTML, block references, single web addresses, Markdown, text);
//   `paste_into_table_cell(event, cell, pages)` a table cell's.
// - Floating pieces: `InlineToolbar` (mounted once per editor over its canvas), `WikiLinkPicker`
//   (state held by the editor, which inserts `page_link_html` at the caret), `UrlOffer` (below a block
//   after a pasted web address).
// - Tags: `useTagHighlights(canvas, editorKey, rows, viewMode)` paints them;
//   `tag_at_point(editable, x, y)` finds the one under a Ctrl/Cmd-click.
// - `insert_html_at_caret(editable, html)`: sanitised HTML in place of the selection.
// - `escape_html`, `plain_text_to_html` for text placed into block HTML.
// - `tidy_inline_html(html)`: empty formatting elements and zero-width spaces removed, for what is
//   stored and for the halves of a split block.
export {
  is_bare_host_address,
  is_safe_link_href,
  is_windows_drive_path,
  local_path_from_href,
  normalize_link_href,
  safe_image_src,
  safe_media_url,
} from "./addresses";
export {
  block_reference_address,
  block_reference_markdown,
  copy_block_reference,
  parse_block_reference,
  type BlockReference,
} from "./block-reference";
export { handle_format_keydown, is_composing, type EditorKeyEvent } from "./format-keys";
export { insert_html_at_caret } from "./caret";
export { find_hashtags, type HashtagMatch } from "./hashtags";
export { escape_html, plain_text_to_html } from "./html-text";
export { apply_inline_markdown_at_caret, type FormulaRenderer } from "./inline-markdown";
export { LOCAL_FILE_TITLE, link_html } from "./link-element";
export { open_link_target } from "./open-link";
export { InlineToolbar } from "./inline-toolbar";
export { append_page_link, page_link_html, type LinkedPage } from "./page-link";
export { paste_into_rich_text, paste_into_table_cell, type RichPasteTarget } from "./paste";
export { tag_at_point, useTagHighlights } from "./tag-highlights";
export { UrlOffer } from "./url-offer";
export { WikiLinkPicker, type WikiLinkPickerProps } from "./wiki-link-picker";
export { sanitize_html } from "./sanitize";
export { tidy_inline_html } from "./tidy";
export { toggle_inline_wrap } from "./wrap";
