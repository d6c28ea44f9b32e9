// Attachments copied from files or written from bytes the page sends, and the item the page turns
// into a file block.
#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "attachments/attachments.h"
#include "attachments/file_names.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// 200 × 1024 × 1024 bytes. The checks use ">", so a file of exactly this size is accepted.
constexpr uintmax_t kMaxAttachmentBytes = 209'715'200;
// 20 × 1024 × 1024 bytes, also inclusive; a larger image is kept as a file like any other
// attachment.
constexpr uintmax_t kMaxInlineImageBytes = 20'971'520;
constexpr char kTooLarge[] = "附件不能超过 200 MB";

// Expects the extension in lower case and without its dot, since the comparison is exact. Anything
// not in the table, the empty extension included, becomes application/octet-stream.
std::string_view mime_for_extension(std::string_view extension) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"pdf", "application/pdf"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"zip", "application/zip"},
      {"rar", "application/vnd.rar"},
      {"7z", "application/x-7z-compressed"},
      {"txt", "text/plain"},
      {"log", "text/plain"},
      {"md", "text/markdown"},
      {"markdown", "text/markdown"},
      {"csv", "text/csv"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
  };
  for (const auto& [known, mime] : kTypes) {
    if (extension == known) return mime;
  }
  return "application/octet-stream";
}

// Only the part after the last dot counts: "archive.tar.gz" is looked up as "gz" and falls to the
// default. The lowered copy is a temporary, but the returned view points into the static table and
// stays valid.
std::string_view mime_for_name(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return mime_for_extension("");
  return mime_for_extension(ascii_lower(name.substr(dot + 1)));
}

bool is_inline_image_type(std::string_view mime) { return mime.starts_with("image/"); }

// Creates the folder on first use; one that already exists is no error. Callers run their checks
// on the input first, so a refused attachment leaves no empty folder behind.
Result<fs::path> attachments_dir(Database& db) {
  std::optional<fs::path> assets = TRY(database_assets_dir(db));
  if (!assets) return AppError::validation("还没有设置数据目录，无法保存附件");
  fs::path folder = *assets / "attachments";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io_error(ec);
  return folder;
}

// Given bytes spare reading back a file that was just written from them.
Result<Json> build_attachment_item(Database& db, const fs::path& folder, const fs::path& stored,
                                   std::optional<std::string_view> bytes) {
  std::string stored_name = lossy_utf8(stored.filename().string());
  std::error_code ec;
  uintmax_t size = fs::file_size(stored, ec);
  if (ec) return io_error(ec);
  std::string mime(mime_for_name(stored_name));
  // Taken relative to the folder's parent, the assets folder, so the result starts with
  // "attachments/", the form in which the opening commands expect a relPath.
  std::string relative = lossy_utf8(stored.lexically_relative(folder.parent_path()).string());
  std::replace(relative.begin(), relative.end(), '\\', '/');

  Json item = Json::object();
  item["relPath"] = relative;
  item["fileName"] = stored_name;
  item["size"] = size;
  item["mime"] = mime;
  if (is_inline_image_type(mime) && size <= kMaxInlineImageBytes) {
    // Declared outside the inner block because bytes may become a view of it, and that view is
    // still used when the data address is built.
    std::string read;
    if (!bytes) {
      read = TRY(read_file(stored, kMaxInlineImageBytes));
      bytes = read;
    }
    // The page keeps the image as its data address, in the block: a copy of the file under the
    // assets would be used by nothing, yet travel in every archive.
    item["imageDataUrl"] = image_data_url(mime, *bytes);
    // The size was taken while the file still existed. After the removal relPath still names the
    // file, but the image lives only in the data address.
    fs::remove(stored, ec);
  }
  return item;
}

// Checks the path, its kind and its size before touching the attachments folder, then copies the
// file under a free name. The source is left where it is.
Result<Json> attach_path(Database& db, const std::string& argument) {
  const std::string path = absolute_path_argument(argument);
  if (path.empty()) return AppError::validation("只能添加文件作为附件");
  std::error_code ec;
  // Follows symbolic links, so a link to a regular file is accepted. A missing file sets ec and is
  // reported as an IO error, while a folder gets past that and is refused as not being a file.
  fs::file_status status = fs::status(path, ec);
  if (ec) return io_error(ec);
  if (!fs::is_regular_file(status)) return AppError::validation("只能添加文件作为附件");
  uintmax_t size = fs::file_size(path, ec);
  if (ec) return io_error(ec);
  if (size > kMaxAttachmentBytes) return AppError::validation(kTooLarge);

  fs::path folder = TRY(attachments_dir(db));
  fs::path target = unique_attachment_path(folder, sanitize_attachment_name(lossy_utf8(path)));
  // Called without an overwrite option, so a target that already exists gives an error instead of
  // being replaced.
  fs::copy_file(path, target, ec);
  if (ec) return io_error(ec);
  // No bytes are in memory here; the copy is read back only if it turns out to be an image small
  // enough to inline.
  return build_attachment_item(db, folder, target, std::nullopt);
}

// What names a failed path in the answer: its last component, or the whole text.
std::string error_label(const std::string& path) {
  // Trailing slashes go first, because filename() of "/x/folder/" is empty. A lone "/" is kept and
  // ends up as the whole text.
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string last = fs::path(trimmed).filename().string();
  if (last.empty() || last == "." || last == "..") return lossy_utf8(path);
  return lossy_utf8(last);
}

}  // namespace

Result<Json> attach_file_bytes(Database& db, std::string_view file_name,
                               std::string_view data_base64) {
  // Drops a data address header up to the first comma; plain Base64 has no comma and is left as it
  // is. "data:application/pdf;base64, JVBERi0=" leaves " JVBERi0=", which is trimmed and decodes
  // to the five bytes "%PDF-".
  size_t comma = data_base64.find(',');
  if (comma != std::string_view::npos) data_base64.remove_prefix(comma + 1);
  std::string bytes = TRY(decode_base64(trim_white_space(data_base64), Padding::required));
  // The limit applies to the decoded bytes, not to the Base64 text, which is about a third longer.
  if (bytes.size() > kMaxAttachmentBytes) return AppError::validation(kTooLarge);

  fs::path folder = TRY(attachments_dir(db));
  fs::path target = unique_attachment_path(folder, sanitize_attachment_name(file_name));
  TRY_STATUS(write_file_atomic(target, bytes));
  return build_attachment_item(db, folder, target, bytes);
}

// Tries every path in turn, and a failure does not stop the later ones. Both lists keep the input
// order, but positions are not shared between them: the second item may belong to the fourth path.
// A path given twice is attached twice.
Json attach_paths(Database& db, const std::vector<std::string>& paths) {
  Json items = Json::array();
  Json errors = Json::array();
  for (const std::string& path : paths) {
    Result<Json> item = attach_path(db, path);
    if (item.ok()) {
      items.push_back(std::move(item).value());
    } else {
      errors.push_back(error_label(path) + "：" + item.error().text());
    }
  }
  Json answer = Json::object();
  answer["items"] = std::move(items);
  answer["errors"] = std::move(errors);
  return answer;
}

}  // namespace quirlo
