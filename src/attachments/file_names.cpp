/*
 * Turns user text into names that can stand in a folder and picks the path for a new attachment.
 * Both sanitizers replace reserved characters through one shared helper, trim, and fall back to a
 * fixed name when nothing is left; they differ in what they trim, in the device-name check and in
 * the length cap. unique_attachment_path joins its name to the folder as given, so callers
 * sanitize first. The file system is touched only to see whether a name is taken.
 */
#include "attachments/file_names.h"

#include <algorithm>
#include <array>

#include "util/files.h"
#include "util/random.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr std::string_view kUntitled = "Untitled";
constexpr std::string_view kAttachmentFallback = "附件";
constexpr size_t kMaxAttachmentNameLength = 120;

bool is_replaced_character(char32_t c) {
  static constexpr std::string_view kReserved = "\"*/:<>?\\|";
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  // The range test has to come before the cast: U+013A cut to one byte would be 0x3A, a colon, and
  // be replaced by mistake.
  return c < 0x80 && kReserved.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string replace_reserved_characters(std::string_view name) {
  // Working on code points turns a control character such as U+0085, two bytes in UTF-8, into a
  // single "_".
  std::u32string points = to_code_points(name);
  for (char32_t& c : points) {
    if (is_replaced_character(c)) c = U'_';
  }
  return from_code_points(points);
}

// Windows refuses these as file names whatever their extension-less letter case.
bool is_device_name(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  std::string upper = ascii_upper(name);
  if (std::find(kPlain.begin(), kPlain.end(), upper) != kPlain.end()) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

std::filesystem::path assets_dir_for(const std::filesystem::path& data_dir) {
  return data_dir / "assets";
}

std::string sanitize_file_name(std::string_view name) {
  std::string replaced = replace_reserved_characters(name);
  // Replacement has already run, so a leading tab is now "_" and survives the trim: "\tname" gives
  // "_name".
  std::string_view trimmed = trim_white_space(replaced);
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) {
    trimmed.remove_suffix(1);
  }
  if (trimmed.empty()) return std::string(kUntitled);
  if (is_device_name(trimmed)) return "_" + std::string(trimmed);
  return std::string(trimmed);
}

std::string sanitize_attachment_name(std::string_view name) {
  // The cut must come before the replacement, which would turn the separators into "_" and keep
  // the whole path as the name.
  size_t separator = name.find_last_of("/\\");
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  std::string replaced = replace_reserved_characters(name);
  std::string_view trimmed = trim_white_space(replaced);
  while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
  if (trimmed.empty()) return std::string(kAttachmentFallback);
  std::u32string points = to_code_points(trimmed);
  // The cap counts code points, the ending included, so no character is split in its bytes.
  if (points.size() > kMaxAttachmentNameLength) points.resize(kMaxAttachmentNameLength);
  return from_code_points(points);
}

std::filesystem::path unique_attachment_path(const std::filesystem::path& folder,
                                             const std::string& stored_name) {
  std::filesystem::path candidate = folder / stored_name;
  if (!path_exists(candidate)) return candidate;

  // A leading dot starts a hidden name, not an extension.
  size_t dot = stored_name.rfind('.');
  bool has_extension = dot != std::string::npos && dot != 0;
  // The last dot decides: "archive.tar.gz" gives the stem "archive.tar" and keeps ".gz".
  std::string stem = has_extension ? stored_name.substr(0, dot) : stored_name;
  // Only an empty stored_name leaves an empty stem, since a dot at index 0 does not count as an
  // extension.
  if (stem.empty()) stem = std::string(kAttachmentFallback);
  std::string name = stem + "-" + local_file_stamp_now() + "-" + new_uuid_simple().substr(0, 6);
  if (has_extension) name += stored_name.substr(dot);
  return folder / name;
}

std::optional<std::string_view> image_mime_by_extension(std::string_view lower_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes = {{
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".bmp", "image/bmp"},
      {".ico", "image/x-icon"},
      {".avif", "image/avif"},
  }};
  // The comparison is case-sensitive, so a caller that passes "A.PNG" gets no type.
  for (const auto& [ending, mime] : kTypes)
    if (lower_name.ends_with(ending)) return mime;
  return std::nullopt;
}

}  // namespace quirlo
