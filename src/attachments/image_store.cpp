// Image files for pasted, dropped and attached images, and their data URLs.
#include <array>
#include <system_error>

#include "attachments/attachments.h"
#include "attachments/file_names.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/random.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

std::string extension_for_mime(std::string_view mime) {
  if (mime == "image/jpeg" || mime == "image/jpg") return "jpg";
  if (mime == "image/gif") return "gif";
  if (mime == "image/bmp") return "bmp";
  if (mime == "image/webp") return "webp";
  if (mime == "image/svg+xml") return "svg";
  return "png";
}

// A known ending in the hint wins over the type: "Photo.JPEG" with image/gif gives "jpeg". An
// ending outside the list, as in "scan.tiff", leaves the choice to the type.
std::string extension_for_hint(const fs::path& hint, std::string_view mime) {
  static constexpr std::array<std::string_view, 8> kImageExtensions = {
      "png", "jpg", "jpeg", "gif", "svg", "bmp", "ico", "webp"};
  std::string extension = hint.extension().string();
  if (!extension.empty()) {
    std::string lower = ascii_lower(std::string_view(extension).substr(1));
    for (std::string_view known : kImageExtensions) {
      if (lower == known) return lower;
    }
  }
  return extension_for_mime(mime);
}

// stem() drops the folders as well as the ending, so "../../evil.png" leaves "evil". The fallback
// serves names without a stem, such as "" or "folder/".
std::string stem_or(std::string_view name, std::string_view fallback) {
  std::string stem = fs::path(name).stem().string();
  return sanitize_file_name(stem.empty() ? fallback : stem);
}

// Anything that is not an image type is stored and shown as PNG.
std::string image_mime_type(std::string_view given) {
  std::string_view trimmed = trim_white_space(given);
  return trimmed.starts_with("image/") ? std::string(trimmed) : "image/png";
}

// Pages send bare Base64 or whole data URLs, sometimes wrapped into lines, with or without
// padding.
Result<std::string> decode_image_payload(std::string_view payload) {
  // A comma is not in the Base64 alphabet, so bare Base64 never loses its start here; only text
  // with "base64" before its first comma is cut.
  size_t comma = payload.find(',');
  if (comma != std::string_view::npos &&
      payload.substr(0, comma).find("base64") != std::string_view::npos) {
    payload.remove_prefix(comma + 1);
  }
  // White space outside ASCII, such as U+3000, spans several bytes and can only be recognised as a
  // code point.
  std::u32string points = to_code_points(payload);
  std::erase_if(points, is_white_space);
  std::string text = from_code_points(points);
  // "aGk=" passes this strict attempt, "aGk" passes only the one without padding, and "aGk=="
  // fails both. Empty text returns from the first attempt, which leaves the refusal of an empty
  // image, with its own message, to the callers.
  Result<std::string> padded = decode_base64(text, Padding::required);
  if (padded.ok() || text.empty()) return padded;
  return decode_base64(text, Padding::absent);
}

}  // namespace

std::string image_data_url(std::string_view mime, std::string_view bytes) {
  return "data:" + std::string(mime) + ";base64," + encode_base64(bytes);
}

Result<std::optional<fs::path>> database_assets_dir(Database& db) {
  // The guard has to live to the end of the function, because data_dir is a reference into the
  // configuration reached through it.
  DbGuard guard = TRY(lock_db(db));
  const std::string& data_dir = guard->config.active_data_dir;
  if (data_dir.empty()) return std::optional<fs::path>();
  return std::optional<fs::path>(assets_dir_for(data_dir));
}

Result<std::string> image_asset_url(std::string_view bytes, std::string_view mime_type) {
  // store_image_data has no emptiness check of its own and relies on this one.
  if (bytes.empty()) return AppError::validation("Empty image base64 payload");
  return image_data_url(image_mime_type(mime_type), bytes);
}

// The page keeps the image as its data address, in the block: a copy of it under the assets
// would be used by nothing, yet travel in every archive and backup.
Result<StoredImage> store_image_data(std::string_view name_hint, std::string_view payload,
                                     std::string_view mime_type) {
  const std::string bytes = TRY(decode_image_payload(payload));
  StoredImage stored;
  stored.data_url = TRY(image_asset_url(bytes, mime_type));
  // The ending may differ from the type in the data URL, because the hint's ending goes first:
  // "Photo.JPEG" sent as image/gif is named ".jpeg" but shown as image/gif.
  stored.file_path = stem_or(name_hint, "pasted-image") + "-" + local_file_stamp_now() + "-" +
                     new_uuid_simple().substr(0, 6) + "." +
                     extension_for_hint(fs::path(name_hint), image_mime_type(mime_type));
  return stored;
}

Result<Json> save_local_note_image(std::string_view note_path, std::string_view file_name,
                                   std::string_view data_base64, std::string_view mime_type) {
  const fs::path note(absolute_path_argument(note_path));
  fs::path folder = note.parent_path();
  // An empty parent would put the image beside the process, not beside the note.
  if (folder.empty() || folder == note) {
    return AppError::validation("无法确定笔记所在目录");
  }
  // Decoding and the emptiness check come before create_folders, so a refused image leaves no new
  // assets folder beside the note.
  std::string bytes = TRY(decode_image_payload(data_base64));
  if (bytes.empty()) return AppError::validation("图片内容为空");
  std::string mime = image_mime_type(mime_type);
  // Here the type alone decides the ending; the one in file_name is dropped with stem_or, unlike
  // in store_image_data.
  std::string extension = extension_for_mime(mime);
  std::string stem = stem_or(file_name, "image") + "-" + local_file_stamp_now();

  fs::path assets = folder / "assets";
  TRY_STATUS(create_folders(assets));
  std::string name = stem + "." + extension;
  // The stamp counts whole seconds, so two images with one stem can meet. The name is rebuilt from
  // the stem each time, giving "-2", then "-3", not "-2-3".
  for (int n = 2; path_exists(assets / name); ++n) {
    name = stem;
    name.append("-").append(std::to_string(n)).append(".").append(extension);
  }
  fs::path file = assets / name;
  TRY_STATUS(write_file_atomic(file, bytes));

  std::string relative = "assets/";
  // A bare space would end the target of a Markdown link, so relativePath carries "%20" while
  // filePath keeps the name as it is on disk.
  for (char c : name) relative += c == ' ' ? std::string("%20") : std::string(1, c);
  Json answer = Json::object();
  answer["relativePath"] = relative;
  answer["filePath"] = path_text(file);
  answer["displayUrl"] = image_data_url(mime, bytes);
  return answer;
}

}  // namespace quirlo
