// Markdown in the interface: the dialect of the source view, of Markdown pastes and local files.
//
// - `page_markdown_from_blocks(blocks, pages)` and `blocks_from_markdown_text(pageId, text, pages)`:
//   the block writer and reader.
// - `inline_markdown_from_html(html, pages)` and `inline_html_from_markdown(text, pages)`: one
//   block's text both ways; `upgrade_inline_markdown(html, pages)` turns Markdown marks left in
//   stored or pasted HTML into elements.
// - `html_clipboard_to_markdown(html)` and `looks_like_markdown(text)`: for pastes.
// - `import_markdown_to_blocks(pageId, text, source?)` with `import_inline_markdown`: the simpler
//   reader of imported Markdown; `image_table` and `clean_import_title` serve imported trees.
export { blocks_from_markdown_text } from "./block-reader";
export { page_markdown_from_blocks } from "./block-writer";
export { html_clipboard_to_markdown } from "./clipboard";
export { clean_import_title, image_table, type ImageTable } from "./import-images";
export {
  import_inline_markdown,
  import_markdown_to_blocks,
  type ImportSource,
} from "./import-reader";
export { inline_html_from_markdown, upgrade_inline_markdown } from "./inline-reader";
export { inline_markdown_from_html } from "./inline-writer";
export { looks_like_markdown } from "./looks-like-markdown";
