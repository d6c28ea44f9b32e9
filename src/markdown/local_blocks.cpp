/*
 * Builds block records from parsed Markdown or from saved items, turns items back into Markdown
 * text, and writes the finished file record as JSON either through a value tree or straight into a
 * string. Image blocks take a path of their own: local_image_to_data_url picks the source,
 * image_file resolves it to a path, and image_data_url reads and encodes the file. No state is
 * kept between calls, and an image that cannot be inlined leaves its block unchanged.
 */
#include "markdown/local_blocks.h"

#include "util/json_text.h"
#include "util/percent_encoding.h"

#include <array>
#include <filesystem>
#include <optional>
#include <utility>

#include "markdown/text_paths.h"
#include "markdown/text_scan.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/random.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Counts the file's raw bytes. Base64 writes 4 characters for 3 bytes, so a file at the limit
// becomes about 20 MiB of URL.
constexpr uint64_t kMaxInlinedImageBytes = uint64_t{15} * 1024 * 1024;

// The comparison is exact, so the extension must come in lower case and without its dot.
std::optional<std::string_view> image_mime_type(std::string_view extension) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes = {{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
  }};
  for (const auto& [known, mime] : kTypes)
    if (extension == known) return mime;
  return std::nullopt;
}

// The file an image source names, relative sources resolved against the Markdown file's folder.
std::filesystem::path image_file(std::string_view source, const std::filesystem::path& folder) {
  // White space goes before the angle brackets, so " <img/a b.png> " becomes "img/a b.png".
  std::string_view reference = trim_white_space(source);
  while (reference.starts_with('<')) reference.remove_prefix(1);
  while (reference.ends_with('>')) reference.remove_suffix(1);
  std::string path(reference);
  if (reference.starts_with("file:///")) path = "/" + std::string(reference.substr(8));
  std::string decoded = percent_decode(path);
  // A decoded path that is not UTF-8 is dropped and the source is used as written, so "%FF" stays
  // three characters.
  if (is_valid_utf8(decoded)) path = std::move(decoded);
  if (path.starts_with('/')) return path;
  return folder / path;
}

// The extension alone decides the type, and an unlisted one ends the call before the disk is
// touched. A folder, an unreadable file or one over the limit also gives nullopt.
std::optional<std::string> image_data_url(const std::filesystem::path& file) {
  std::optional<std::string_view> mime = image_mime_type(lowercase_extension(file.string()));
  if (!mime || !quirlo::is_regular_file(file)) return std::nullopt;
  Result<std::string> bytes = read_file(file, kMaxInlinedImageBytes);
  if (!bytes) return std::nullopt;
  return "data:" + std::string(*mime) + ";base64," + encode_base64(*bytes);
}

}  // namespace

// A key added, renamed or moved here needs the same change in local_markdown_file_json_text, which
// must give identical bytes.
Json local_markdown_file_to_json(const LocalMarkdownFile& file) {
  Json out{{"filePath", file.file_path},
           {"fileName", file.file_name},
           {"title", file.title},
           {"markdown", file.markdown},
           {"blocks", blocks_to_json(file.blocks)},
           {"updatedAt", file.updated_at}};
  if (!file.encoding.empty()) {
    out["encoding"] = file.encoding;
    out["encodingStatus"] = file.encoding_status;
  }
  if (file.had_errors) out["hadErrors"] = true;
  return out;
}

std::string local_markdown_file_json_text(const LocalMarkdownFile& file) {
  std::string out;
  // Only an estimate to save reallocations: 1000 bytes of Markdown in 10 blocks reserve 3000 +
  // 2560 + 1024 = 6584 bytes. A longer result still grows as needed.
  out.reserve(3 * file.markdown.size() + 256 * file.blocks.size() + 1024);
  out += "{\"filePath\":";
  append_json_string(out, file.file_path);
  out += ",\"fileName\":";
  append_json_string(out, file.file_name);
  out += ",\"title\":";
  append_json_string(out, file.title);
  out += ",\"markdown\":";
  append_json_string(out, file.markdown);
  out += ",\"blocks\":";
  append_blocks_json_text(out, file.blocks);
  out += ",\"updatedAt\":";
  append_json_string(out, file.updated_at);
  if (!file.encoding.empty()) {
    out += ",\"encoding\":";
    append_json_string(out, file.encoding);
    out += ",\"encodingStatus\":";
    append_json_string(out, file.encoding_status);
  }
  if (file.had_errors) out += ",\"hadErrors\":true";
  out += '}';
  return out;
}

std::vector<Block> blocks_from_parsed(std::vector<ParsedBlock> parsed, std::string_view page_id,
                                      std::string_view time) {
  std::vector<Block> blocks;
  blocks.reserve(parsed.size());
  // One id for each parsed block, made in a single call; the loop moves ids[i] out, so each is
  // used once.
  std::vector<std::string> ids = new_uuids(parsed.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    ParsedBlock& from = parsed[i];
    blocks.push_back(Block{std::move(ids[i]), std::string(page_id), std::move(from.block_type),
                           std::move(from.content), std::move(from.plain_text),
                           std::move(from.props), static_cast<int64_t>(i), std::string(time),
                           std::string(time)});
  }
  return blocks;
}

std::vector<Block> blocks_from_save_items(std::string_view page_id, const SaveBlockItems& items,
                                          std::string_view time) {
  if (items.empty())
    return {Block{new_uuid(),
                  std::string(page_id),
                  "paragraph",
                  "",
                  "",
                  {},
                  0,
                  std::string(time),
                  std::string(time)}};
  std::vector<Block> blocks;
  blocks.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const SaveBlockItem& item = items[i];
    // A blank id gets a new UUID, and a sort order of 0 counts as unset and takes the item's
    // index. Plain text goes through block_plain_text instead of being copied from the item.
    blocks.push_back(
        Block{trim_white_space(item.id).empty() ? new_uuid() : item.id, std::string(page_id),
              item.block_type, item.content,
              block_plain_text(item.block_type, item.content, item.plain_text, item.props),
              item.props, item.sort_order != 0 ? item.sort_order : static_cast<int64_t>(i),
              std::string(time), std::string(time)});
  }
  return blocks;
}

std::string block_items_to_markdown(const SaveBlockItems& items) {
  std::vector<std::string> lines;
  // Passed to each call in turn, so what one item leaves in it reaches the next; it must stay
  // outside the loop.
  uint64_t numbered = 0;
  for (const SaveBlockItem& item : items)
    blocks_to_markdown(item.block_type, item.content, item.plain_text, item.props, numbered, lines,
                       MarkdownFor::local_file);
  std::string text = markdown::join(lines, "\n");
  std::string_view trimmed = trim_white_space(text);
  // Both ends are trimmed and one line feed is added, so "x" gives "x\n" while text of white space
  // alone gives "".
  return trimmed.empty() ? "" : std::string(trimmed) + "\n";
}

void local_image_to_data_url(std::vector<Block>& blocks, std::string_view markdown_path) {
  std::string path = clean_path_argument(markdown_path);
  if (path.empty() || path == "/") return;  // no folder to resolve against
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  for (Block& block : blocks) {
    if (block.block_type != "image") continue;
    // The url property wins and is taken untrimmed, so localSrc keeps exactly what was written.
    // The trimmed content serves only when the url is missing or blank.
    std::string source = block.props.url() && !trim_white_space(*block.props.url()).empty()
                             ? *block.props.url()
                             : std::string(trim_white_space(block.content));
    if (source.empty()) continue;
    std::string lower = markdown::ascii_lower(source);
    if (lower.starts_with("data:") || lower.starts_with("http://") || lower.starts_with("https://"))
      continue;
    std::optional<std::string> data_url = image_data_url(image_file(source, folder));
    if (!data_url) continue;
    block.props.set_local_src(source);
    block.props.set_url(std::move(*data_url));
  }
}

LocalMarkdownTitle local_markdown_title(std::string_view path, std::string_view markdown) {
  // Only names are read here, so a bare file name serves as well as a whole path.
  std::string cleaned = normalize_path_text(path);
  std::optional<std::string_view> last = path_file_name(cleaned);
  std::string file_name = last && !last->empty() ? lossy_utf8(*last) : "untitled.md";
  std::string stem;
  if (last) {
    size_t dot = last->rfind('.');
    // A dot in first place does not start an extension: ".md" keeps its whole name as stem, while
    // "a.b.md" gives "a.b".
    stem = lossy_utf8(dot == std::string_view::npos || dot == 0 ? *last : last->substr(0, dot));
  }
  if (trim_white_space(stem).empty()) stem = "无标题";
  std::string title = markdown_document_title("", markdown);
  // Getting the default title back is taken to mean that the Markdown names none, and the file's
  // stem stands in.
  return {std::move(file_name), title == kDefaultMarkdownTitle ? stem : title};
}

}  // namespace quirlo
