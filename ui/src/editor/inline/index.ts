// Inline formatting, links, tags and paste inside rich-text blocks.
//
// What the page editor and its rows use:
// - `sanitize_html(html)`: the one gate for HTML put into a page (block content, table cells,
//   previews, reference cards, converted Markdown).
// - Addresses: `is_safe_link_href`, `normalize_link_href`, `safe_media_url` (images, bookmarks,
//   embeds), `local_path_from_href`.
// - Tags: `find_hashtags(text)` gives each tag with its UTF-16 start and end.
// - `escape_html(text)` for text placed into block HTML.
export {
  is_safe_link_href,
  local_path_from_href,
  normalize_link_href,
  safe_media_url,
} from "./addresses";
export { find_hashtags, type HashtagMatch } from "./hashtags";
export { escape_html } from "./html-text";
export { sanitize_html } from "./sanitize";
