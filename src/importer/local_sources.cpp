// Files and folders on disk as import entries and images.
#include <algorithm>
#include <system_error>

#include "attachments/file_names.h"
#include "importer/import_rules.h"
#include "importer/import_sources.h"
#include "markdown/markdown.h"
#include "markdown/text_encoding.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/unicode.h"

namespace fs = std::filesystem;

namespace quirlo {

// Reads files and folders on disk into a CollectedImport, within the limits of an ImportBudget.
// The folder walk reads and decodes page files into entries, while an image is stored as a
// function that reads it when a page asks for it. Images named by one page's text are instead read
// at once into data URLs. One budget is passed by reference through the whole recursion, so its
// limits cover the tree together. A request is checked before anything is subtracted, so a refused
// one leaves the counts as they were.
Status ImportBudget::take(uint64_t bytes) {
  TRY_STATUS(check(bytes, 1));
  --files_left_;
  bytes_left_ -= bytes;
  return {};
}

// Counts bytes without counting a file. The comparison comes first because the unsigned count
// would wrap below zero; check then supplies the error.
Status ImportBudget::charge(uint64_t bytes) {
  if (bytes > bytes_left_) return check(bytes, 0);
  bytes_left_ -= bytes;
  return {};
}

AppError page_text_too_large(std::string_view path) {
  return AppError::validation("“" + std::string(path) + "”超过 64 MB，不能导入为一个页面");
}

Status ImportBudget::check(uint64_t bytes, uint64_t files) const {
  if (files > files_left_ || bytes > bytes_left_)
    return AppError::validation("导入内容超过 1 GB 或 100,000 个文件，请分批导入");
  return {};
}

Status ImportBudget::hold_text(uint64_t bytes) {
  TRY_STATUS(check_text(bytes));
  text_left_ -= bytes;
  return {};
}

Status ImportBudget::check_text(uint64_t bytes) const {
  if (bytes > text_left_) return AppError::validation("导入的文本超过 256 MB，请分批导入");
  return {};
}

bool is_importable_file(std::string_view lower_name) {
  return lower_name.ends_with(".md") || lower_name.ends_with(".markdown") ||
         lower_name.ends_with(".txt") || lower_name.ends_with(".csv");
}

std::string decode_import_text(std::string_view bytes, std::string_view path,
                               CollectedImport& out) {
  DecodedText decoded = decode_text_bytes(bytes);
  if (decoded.had_errors)
    out.warnings.push_back("“" + std::string(path) + "”的编码无法识别，无法解码的字节已替换为 �");
  // A legacy encoding is told from the bytes: the user is told which one was taken, and when it
  // is only a guess.
  if (!decoded.had_errors && decoded.encoding != kUtf8 && decoded.encoding != kUtf8Bom &&
      decoded.encoding != kUtf16Le && decoded.encoding != kUtf16Be) {
    out.warnings.push_back(
        "“" + std::string(path) + "”不是 UTF-8 编码，已按 " + decoded.encoding + " 编码读取" +
        (decoded.basis == EncodingBasis::guessed ? "（只是猜测，可能有乱码）" : ""));
  }
  return std::move(decoded.text);
}

std::string bytes_to_data_url(std::string_view mime, std::string_view bytes) {
  return "data:" + std::string(mime) + ";base64," + encode_base64(bytes);
}

namespace {

// A file of at most `limit` bytes, counted against the budget; nullopt when it is larger or
// cannot be read.
Result<std::optional<std::string>> read_counted(const fs::path& path, uint64_t limit,
                                                ImportBudget& budget) {
  std::error_code ec;
  const uint64_t size = fs::file_size(path, ec);
  if (ec || size > limit) return std::optional<std::string>();
  TRY_STATUS(budget.take(size));
  // take has already subtracted size, so adding it back gives the budget as it stood before this
  // file: with 10 bytes left and a file of 4, take leaves 6 and the cap is 10 or limit, whichever
  // is less.
  Result<std::string> bytes = read_file(path, std::min(limit, size + budget.bytes_left()));
  if (!bytes.ok()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

Status import_folder_tree(const fs::path& folder, const std::string& prefix, CollectedImport& out,
                          ImportBudget& budget) {
  std::error_code ec;
  std::vector<fs::path> children;
  // An error while listing ends the loop without failing the import; children found before it are
  // still imported.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    children.push_back(it->path());
  // Directory order is unspecified, so sorting makes the order of entries repeatable, and also
  // which image wins when two share a key.
  std::sort(children.begin(), children.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  for (const fs::path& child : children) {
    const std::string name = lossy_utf8(child.filename().native());
    if (is_skipped_import_name(name)) continue;
    std::optional<std::string> relative =
        normalize_import_path(prefix.empty() ? name : prefix + "/" + name);
    if (!relative) continue;
    // Links are never followed, to folders or files: they may loop or lead out of the chosen
    // folder (to another user's file, or to /proc).
    const fs::file_status own = fs::symlink_status(child, ec);
    if (ec) continue;
    if (fs::is_directory(own)) {
      TRY_STATUS(import_folder_tree(child, *relative, out, budget));
      continue;
    }
    if (!fs::is_regular_file(own)) continue;
    const std::string lower = to_lower(*relative);
    if (is_importable_file(lower)) {
      std::error_code size_error;
      // On failure file_size returns the largest value, which would pass for a huge file, hence
      // the test of size_error after the call. The size is tested here because read_counted would
      // drop the file without a message.
      if (fs::file_size(child, size_error) > kMaxPageTextBytes && !size_error)
        return page_text_too_large(*relative);
      std::optional<std::string> bytes = TRY(read_counted(child, kMaxPageTextBytes, budget));
      if (bytes) {
        std::string text = decode_import_text(*bytes, *relative, out);
        // Counts the decoded size, which can exceed the file's: a Chinese character of two bytes
        // in UTF-16 takes three in UTF-8.
        TRY_STATUS(budget.hold_text(text.size()));
        out.entries.push_back({*relative, std::move(text)});
      }
    } else if (std::optional<std::string_view> mime = image_mime_by_extension(lower)) {
      // Counted as a file now; read only if a page shows it.
      TRY_STATUS(budget.take(0));
      // Keys are in lower case, so "A.png" and "a.png" in one folder share one, and the later in
      // sort order, "a.png", stays. The function holds its own copy of the path and can run after
      // the walk.
      out.images.insert_or_assign(
          lower, ImportImage([child, mime = *mime]() -> std::optional<std::string> {
            // This read happens later than the check for links above, so a link is refused here
            // again.
            Result<std::string> bytes = read_file(child, kMaxImageBytes, FinalLink::refuse);
            if (!bytes.ok()) return std::nullopt;
            return bytes_to_data_url(mime, *bytes);
          }));
    }
  }
  return {};
}

Status collect_relative_images(const fs::path& folder, std::string_view text,
                               ImportImageMap& images, ImportBudget& budget) {
  // The sources the page's image blocks will hold, read as the import reads them.
  for (const ParsedBlock& block : markdown_to_blocks(text)) {
    if (block.block_type != "image" || !block.props.url()) continue;
    const std::string_view target = *block.props.url();
    std::string lowered = ascii_lower(target);
    if (lowered.starts_with("http://") || lowered.starts_with("https://") ||
        lowered.starts_with("data:"))
      continue;
    // Fragment and query are cut before decoding, so an encoded "#" stays in the name:
    // "a%23b.png?x" gives "a#b.png".
    std::string file = percent_decode_lossy(target.substr(0, target.find_first_of("#?")));
    while (file.starts_with("./")) file.erase(0, 2);
    const std::string key = to_lower(resolve_relative_link_target("", target));
    std::optional<std::string_view> mime = image_mime_by_extension(key);
    if (key.empty() || !mime) continue;
    std::error_code ec;
    const fs::path path = folder.native() + "/" + file;  // joined, never replaced by a "/" path
    if (!fs::is_regular_file(fs::status(path, ec)) || ec) continue;
    // A spent budget ends the collecting with an error; an image too large or unreadable is passed
    // over.
    std::optional<std::string> bytes = TRY(read_counted(path, kMaxImageBytes, budget));
    if (bytes && bytes->size() <= kMaxImageBytes)
      images.insert_or_assign(key, bytes_to_data_url(*mime, *bytes));
  }
  return {};
}

}  // namespace quirlo
