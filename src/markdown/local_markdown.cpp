#include "markdown/local_markdown.h"

#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "dispatch/dispatcher.h"
#include "markdown/text_encoding.h"
#include "markdown/text_paths.h"
#include "markdown/text_scan.h"
#include "util/files.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {

namespace fs = std::filesystem;

namespace {

std::string_view without_utf8_mark(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  return bytes;
}

// UTF-8 as the file normally is; a file in another encoding the text editor knows is read in it
// so that saving can keep it; anything else is UTF-8 with U+FFFD for the bad bytes.
std::string decode_markdown(std::string_view bytes) {
  std::string_view body = without_utf8_mark(bytes);
  if (is_valid_utf8(body)) return std::string(body);
  std::string text = decode_text_bytes(bytes).text;
  return std::string(without_utf8_mark(text));
}

// The bytes to write over the file: UTF-8, unless the file already holds text in another
// encoding, which is kept. Overwriting text whose encoding cannot be told would destroy it.
Result<std::string> encode_for_file(const fs::path& path, const std::string& markdown) {
  if (!path_exists(path)) return markdown;
  std::string existing = TRY(read_file(path, kMaxLocalMarkdownBytes));
  if (is_valid_utf8(without_utf8_mark(existing))) return markdown;
  DecodedText detected = decode_text_bytes(existing);
  if (detected.had_errors) {
    return AppError::validation(
        "The file is not UTF-8 and its encoding is not known; it was left unchanged");
  }
  return encode_text(markdown, detected.encoding);
}

Status create_parent_folder(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return io_error(ec);
  return {};
}

LocalMarkdownFile answer(const std::string& path, std::string markdown, std::vector<Block> blocks) {
  inline_local_images(blocks, path);
  LocalMarkdownTitle title = local_markdown_title(path, markdown);
  return {path,
          std::move(title.file_name),
          std::move(title.title),
          std::move(markdown),
          std::move(blocks),
          file_time_text(path)};
}

// The text as this program writes it back after reading it.
std::string written_back(std::string_view markdown) {
  std::vector<std::string> lines;
  uint64_t numbered = 0;
  for (const ParsedBlock& block : markdown_to_blocks(markdown))
    blocks_to_markdown(block.block_type, block.content, block.plain_text, block.props, numbered,
                       lines);
  return markdown::join(lines, "\n");
}

// Before writing blocks over a file whose formatting a save would change beyond the edit, its
// bytes are kept as "<name>~" beside it; answers that path, or empty when the file reads back
// as it is (or does not exist).
Result<std::string> keep_original(const std::string& path) {
  if (!is_regular_file(path)) return std::string();
  std::string bytes = TRY(read_file(path, kMaxLocalMarkdownBytes));
  std::string text = decode_markdown(bytes);
  if (trim_white_space(written_back(text)) == trim_white_space(text)) return std::string();
  std::string kept = path + "~";
  TRY_STATUS(write_file_atomic(kept, bytes));
  return kept;
}

}  // namespace

std::string file_time_text(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return now_rfc3339();
  auto since_epoch =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return format_rfc3339(SystemTime(since_epoch));
}

void inline_local_images(std::vector<Block>& blocks, std::string_view markdown_path) {
  uint64_t total = 0;
  for (Block& block : blocks) {
    if (block.block_type != "image") continue;
    std::vector<Block> one = {block};
    local_image_to_data_url(one, markdown_path);
    if (one.front().props.url() == block.props.url()) continue;  // not inlined
    total += one.front().props.url() ? one.front().props.url()->size() : 0;
    if (total > kMaxInlinedImagesPerAnswer) return;
    block = std::move(one.front());
  }
}

Result<LocalMarkdownFile> open_local_markdown_file(std::string_view file_path) {
  std::string path = clean_path_argument(file_path);
  if (path.empty()) return AppError::validation("File path is empty");
  if (!is_regular_file(path)) return AppError::not_found("Markdown file not found: " + path);
  std::string bytes = TRY(read_file(path, kMaxLocalMarkdownBytes));
  std::string markdown = decode_markdown(bytes);
  std::string page_id = std::string(kLocalPagePrefix) + path;
  std::vector<Block> blocks =
      blocks_from_parsed(markdown_to_blocks(markdown), page_id, file_time_text(path));
  return answer(path, std::move(markdown), std::move(blocks));
}

Result<LocalMarkdownFile> save_local_markdown_file(const LocalMarkdownSave& save,
                                                   std::string* kept_original) {
  std::string path = clean_path_argument(save.file_path);
  if (save.expected_updated_at && !save.expected_updated_at->empty() && path_exists(path)) {
    std::string current = file_time_text(path);
    if (current != *save.expected_updated_at) return AppError::conflict(current);
  }
  if (path.empty()) return AppError::validation("File path is empty");
  TRY_STATUS(create_parent_folder(path));

  std::string now = now_rfc3339();
  std::string page_id = std::string(kLocalPagePrefix) + path;
  std::string markdown;
  std::vector<Block> blocks;
  if (save.raw_markdown) {
    markdown = *save.raw_markdown;
    blocks = blocks_from_parsed(markdown_to_blocks(markdown), page_id, now);
  } else {
    static const SaveBlockItems kNoItems;
    const SaveBlockItems& items = save.blocks ? *save.blocks : kNoItems;
    markdown = block_items_to_markdown(items);
    blocks = blocks_from_save_items(page_id, items, now);
    if (save.keep_original) {
      std::string kept = TRY(keep_original(path));
      if (kept_original != nullptr) *kept_original = std::move(kept);
    }
  }

  std::string bytes = TRY(encode_for_file(path, markdown));
  TRY_STATUS(write_file_atomic(path, bytes));
  return answer(path, std::move(markdown), std::move(blocks));
}

void register_local_markdown_commands(Dispatcher& dispatcher, ReindexPaths reindex) {
  (void)dispatcher.handle("open_local_markdown_file", [](CommandCall& call) -> Result<Json> {
    std::string path = TRY(call.args().text("filePath"));
    return local_markdown_file_to_json(TRY(open_local_markdown_file(path)));
  });
  (void)dispatcher.handle("save_local_markdown_file", [reindex](CommandCall& call) -> Result<Json> {
    LocalMarkdownSave save;
    save.file_path = TRY(call.args().text("filePath"));
    save.blocks = TRY(call.args().optional_decode("blocks", read_save_block_items));
    save.raw_markdown = TRY(call.args().optional_text("rawMarkdown"));
    save.expected_updated_at = TRY(call.args().optional_text("expectedUpdatedAt"));
    save.keep_original = TRY(call.args().optional_boolean("keepOriginal")).value_or(false);
    std::string kept;
    LocalMarkdownFile saved = TRY(save_local_markdown_file(save, &kept));
    if (reindex) reindex({saved.file_path});
    Json answer = local_markdown_file_to_json(saved);
    if (!kept.empty()) answer["keptOriginal"] = kept;
    return answer;
  });
}

}  // namespace quirlo
