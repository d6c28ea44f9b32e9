// Inline formatting, links, tags and paste inside rich-text blocks.
//
// What the page editor and its rows use:
// - `sanitize_html(html)`: the one gate for HTML put into a page (block content, table cells,
//   previews, reference cards, converted Markdown).
// - Addresses: `is_safe_link_href`, `normalize_link_href`, `safe_media_url` (images, bookmarks,
//   embeds), `local_path_from_href`; `open_link_target(href)` for clicks on links.
// - Tags: `find_hashtags(text)` gives each tag with its UTF-16 start and end.
// - Keys: `handle_format_keydown(event, editable, keymap)` first in a rich-text block's or table
//   cell's key handler; `apply_inline_markdown_at_caret(editable, render)` after each input.
// - `toggle_inline_wrap(editable, tag, class)` for inline code and highlight.
// - Page links: `page_link_html(page)`, `append_page_link(content, page)`; `link_attributes(href)`
//   for a link element written as text.
// - Block references: `parse_block_reference`, `block_reference_address`,
//   `block_reference_markdown`, `copy_block_reference`.
// - `escape_html`, `plain_text_to_html` for text placed into block HTML.
export {
  is_safe_link_href,
  local_path_from_href,
  normalize_link_href,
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
export { find_hashtags, type HashtagMatch } from "./hashtags";
export { escape_html, plain_text_to_html } from "./html-text";
export { apply_inline_markdown_at_caret, type FormulaRenderer } from "./inline-markdown";
export { link_attributes } from "./link-element";
export { open_link_target } from "./open-link";
export { append_page_link, page_link_html, UNTITLED, type LinkedPage } from "./page-link";
export { sanitize_html } from "./sanitize";
export { toggle_inline_wrap } from "./wrap";
