// Markdown files anywhere on disk, opened in the block editor as if they were pages and saved
// back in place, outside the workspace database. The page knows such a file as "local:" + path
// and passes the time of its last open or save to detect changes made by someone else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/blocks.h"
#include "markdown/local_blocks.h"
#include "markdown/markdown.h"
#include "util/error.h"

namespace quirlo {

// Larger Markdown files are refused; the same bound as the plain-text editor's.
inline constexpr uint64_t kMaxLocalMarkdownBytes = uint64_t{20} * 1024 * 1024;
// Data URLs of one answer stop growing here; the images after it stay file references.
inline constexpr uint64_t kMaxInlinedImagesPerAnswer = uint64_t{48} * 1024 * 1024;
// The page id of a local file: this prefix and the file's path.
inline constexpr std::string_view kLocalPagePrefix = "local:";

// The modification time as RFC 3339 UTC text ("+00:00"); now when it cannot be read.
std::string file_time_text(const std::filesystem::path& path);

// local_image_to_data_url, stopping once the answer's data URLs would pass the total cap.
void inline_local_images(std::vector<Block>& blocks, std::string_view markdown_path);

// Reads the file in `encoding` when given (one of kEncodingNames), else in the one detected; the
// answer names it and how it was settled.
Result<LocalMarkdownFile> open_local_markdown_file(
    std::string_view file_path, const std::optional<std::string>& encoding = std::nullopt);

struct LocalMarkdownSave {
  std::string file_path;
  std::optional<SaveBlockItems> blocks;
  std::optional<std::string> raw_markdown;  // wins over blocks
  std::optional<std::string> expected_updated_at;
  // Blocks about to replace a file whose text this program does not read back as it is: its
  // bytes are first kept as "<path>~" (the first save of an opened file asks this).
  bool keep_original = false;
  // The encoding to write: one the user chose or confirmed. Without it a file keeps its own
  // encoding only when that was detected with confidence.
  std::optional<std::string> encoding;
};
// Writes through a temporary sibling. A file that is not UTF-8 keeps its encoding; one whose
// encoding cannot be told, or that cannot hold the new text, is refused and left unchanged.
// `kept_original` receives the path of the copy `keep_original` made, else stays empty; when
// the copy cannot be written, nothing is written.
Result<LocalMarkdownFile> save_local_markdown_file(const LocalMarkdownSave& save,
                                                   std::string* kept_original = nullptr);

// open_local_markdown_file and save_local_markdown_file; a save passes its path to reindex.
void register_local_markdown_commands(Dispatcher& dispatcher, ReindexPaths reindex = {});

}  // namespace quirlo
