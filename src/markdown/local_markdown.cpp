#include "markdown/local_markdown.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "db/leftovers.h"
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

// The file's text in the encoding asked for, else the one the detector names, without
// a leading byte-order mark.
DecodedText decode_markdown(std::string_view bytes,
                            const std::optional<std::string>& encoding = std::nullopt) {
  DecodedText decoded = encoding ? decode_text_bytes(bytes, *encoding) : decode_text_bytes(bytes);
  if (decoded.text.starts_with(kUtf8Mark)) decoded.text.erase(0, kUtf8Mark.size());
  return decoded;
}

struct FileBytes {
  std::string bytes;
  std::string encoding;
  EncodingBasis basis = EncodingBasis::detected;
};

// The bytes to write over the file, and the encoding they are in: the encoding asked for (the
// one the user chose or confirmed), else the file's own when it was detected with confidence,
// else UTF-8 for a new file. A file whose encoding is only a guess is refused: writing the new
// text in a wrong guess would leave the file in two encodings. So is text holding U+FFFD over a
// file that does not decode cleanly, which would lose those bytes for good.
Result<FileBytes> encode_for_file(const fs::path& path, const std::string& markdown,
                                  const std::optional<std::string>& encoding) {
  if (!path_exists(path)) {
    std::string name = encoding ? *encoding : std::string(kUtf8);
    return FileBytes{TRY(encode_text(markdown, name)), name,
                     encoding ? EncodingBasis::requested : EncodingBasis::detected};
  }
  std::string existing = TRY(read_file(path, kMaxLocalMarkdownBytes));
  DecodedText detected = decode_text_bytes(existing);
  if (encoding) {
    std::string bytes = TRY(encode_text(markdown, *encoding));
    if (markdown.find(kReplacementCharacter) != std::string::npos &&
        (detected.had_errors || decode_text_bytes(existing, *encoding).had_errors)) {
      return AppError::validation(
          "这个文件里有按 " + *encoding +
          " 无法解码的字节（显示为 �），保存会永久丢失它们；请换一种编码重新打开");
    }
    return FileBytes{std::move(bytes), *encoding, EncodingBasis::requested};
  }
  if (detected.had_errors) {
    return AppError::validation(
        "这个文件不是 UTF-8 编码，也认不出它的编码（显示为 � 的字节无法解码），为免写坏文件，"
        "没有保存；请在编码菜单里选择编码");
  }
  if (detected.basis == EncodingBasis::guessed) {
    return AppError::validation(
        "无法确定这个文件的编码（看起来像 " + detected.encoding +
        "，但只是猜测），为免把两种编码写进同一个文件，没有保存；请在编码菜单里确认或选择编码");
  }
  return FileBytes{TRY(encode_text(markdown, detected.encoding)), detected.encoding,
                   EncodingBasis::detected};
}

Status create_parent_folder(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return io_error(ec);
  return {};
}

LocalMarkdownFile answer(const std::string& path, std::string markdown, std::vector<Block> blocks,
                         std::string encoding, EncodingBasis basis, bool had_errors) {
  inline_local_images(blocks, path);
  LocalMarkdownTitle title = local_markdown_title(path, markdown);
  return {path,
          std::move(title.file_name),
          std::move(title.title),
          std::move(markdown),
          std::move(blocks),
          file_time_text(path),
          std::move(encoding),
          std::string(basis_name(basis)),
          had_errors};
}

// The text as this program writes it back after reading it.
std::string written_back(std::string_view markdown) {
  std::vector<std::string> lines;
  uint64_t numbered = 0;
  for (const ParsedBlock& block : markdown_to_blocks(markdown))
    blocks_to_markdown(block.block_type, block.content, block.plain_text, block.props, numbered,
                       lines, MarkdownFor::local_file);
  return markdown::join(lines, "\n");
}

// The front matter at the top of a file: a "---" line up to the next "---" or "..." line, with
// line feeds as the rest of a save writes them; empty when the text has none.
std::string front_matter(std::string_view text) {
  bool opened = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = trim_white_space(text.substr(start, end - start));
    if (!opened && line != "---") return "";
    if (opened && (line == "---" || line == "...")) {
      std::string_view matter = text.substr(0, end);
      if (matter.ends_with('\r')) matter.remove_suffix(1);
      return markdown::replace_all(matter, "\r\n", "\n");
    }
    opened = true;
    start = end + 1;
  }
  return "";
}

// The blocks' text with the file's front matter written as the file holds it, when the blocks at
// the top are still what the front matter was read as: the line-by-line reading of those lines
// would otherwise put blank lines between them, which no site generator reads.
std::string with_front_matter(std::string markdown, std::string_view file_text) {
  const std::string matter = front_matter(file_text);
  if (matter.empty()) return markdown;
  const std::string read_as(trim_white_space(written_back(matter)));
  if (!markdown.starts_with(read_as) ||
      (markdown.size() > read_as.size() && markdown[read_as.size()] != '\n'))
    return markdown;
  return matter + markdown.substr(read_as.size());
}

// Before writing blocks over a file whose formatting a save would change beyond the edit, its
// bytes are kept as "<name>~" beside it; answers that path, or empty when the file reads back
// as it is (or does not exist).
Result<std::string> keep_original(const std::string& path,
                                  const std::optional<std::string>& encoding) {
  if (!is_regular_file(path)) return std::string();
  std::string bytes = TRY(read_file(path, kMaxLocalMarkdownBytes));
  std::string text = decode_markdown(bytes, encoding).text;
  if (trim_white_space(with_front_matter(written_back(text), text)) == trim_white_space(text))
    return std::string();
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

Result<LocalMarkdownFile> open_local_markdown_file(std::string_view file_path,
                                                   const std::optional<std::string>& encoding) {
  std::string path = clean_path_argument(file_path);
  if (path.empty()) return AppError::validation("File path is empty");
  if (!is_regular_file(path)) return AppError::not_found("Markdown file not found: " + path);
  if (encoding &&
      std::find(kEncodingNames.begin(), kEncodingNames.end(), *encoding) == kEncodingNames.end()) {
    return AppError::validation("不支持的编码：" + *encoding);
  }
  std::string bytes = TRY(read_file(path, kMaxLocalMarkdownBytes));
  remove_stale_temporaries_of(path);
  DecodedText decoded = decode_markdown(bytes, encoding);
  std::string page_id = std::string(kLocalPagePrefix) + path;
  std::vector<Block> blocks =
      blocks_from_parsed(markdown_to_blocks(decoded.text), page_id, file_time_text(path));
  return answer(path, std::move(decoded.text), std::move(blocks), std::move(decoded.encoding),
                decoded.basis, decoded.had_errors);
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
    if (is_regular_file(path)) {
      std::string bytes = TRY(read_file(path, kMaxLocalMarkdownBytes));
      markdown = with_front_matter(std::move(markdown), decode_markdown(bytes, save.encoding).text);
    }
  }

  FileBytes file = TRY(encode_for_file(path, markdown, save.encoding));
  if (save.keep_original && !save.raw_markdown) {
    std::string kept = TRY(keep_original(path, save.encoding));
    if (kept_original != nullptr) *kept_original = std::move(kept);
  }
  TRY_STATUS(write_file_atomic(path, file.bytes));
  remove_stale_temporaries_of(path);
  return answer(path, std::move(markdown), std::move(blocks), std::move(file.encoding), file.basis,
                false);
}

void register_local_markdown_commands(Dispatcher& dispatcher, ReindexPaths reindex) {
  (void)dispatcher.handle("open_local_markdown_file", [](CommandCall& call) -> Result<Json> {
    std::string path = TRY(call.args().text("filePath"));
    std::optional<std::string> encoding = TRY(call.args().optional_text("encoding"));
    if (encoding && encoding->empty()) encoding.reset();
    return local_markdown_file_to_json(TRY(open_local_markdown_file(path, encoding)));
  });
  (void)dispatcher.handle("save_local_markdown_file", [reindex](CommandCall& call) -> Result<Json> {
    LocalMarkdownSave save;
    save.file_path = TRY(call.args().text("filePath"));
    save.blocks = TRY(call.args().optional_decode("blocks", read_save_block_items));
    save.raw_markdown = TRY(call.args().optional_text("rawMarkdown"));
    save.expected_updated_at = TRY(call.args().optional_text("expectedUpdatedAt"));
    save.keep_original = TRY(call.args().optional_boolean("keepOriginal")).value_or(false);
    save.encoding = TRY(call.args().optional_text("encoding"));
    if (save.encoding && save.encoding->empty()) save.encoding.reset();
    std::string kept;
    LocalMarkdownFile saved = TRY(save_local_markdown_file(save, &kept));
    if (reindex) reindex({saved.file_path});
    Json answer = local_markdown_file_to_json(saved);
    if (!kept.empty()) answer["keptOriginal"] = kept;
    return answer;
  });
}

}  // namespace quirlo
