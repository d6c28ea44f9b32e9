// Image bytes for the writers. Regular files only, read with a cap: a file may grow after its
// size was looked at.
#include <sys/stat.h>

#include "export/export.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/percent_encoding.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// The file type is checked before opening, since reading a pipe or a device could block. The size
// check then turns a large file away before any of it is read.
std::optional<std::string> read_image_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<uint64_t>(info.st_size) > kMaxExportImageBytes) return std::nullopt;
  Result<std::string> bytes = read_file(path, kMaxExportImageBytes);
  if (!bytes.ok()) return std::nullopt;
  return std::move(*bytes);
}

// The name is a file path or the header of a data URL. The type is found before the bytes are
// moved out.
std::optional<ImageBytes> with_mime(std::string bytes, std::string_view name) {
  std::optional<std::string> mime = export_image_mime(bytes, name);
  if (!mime) return std::nullopt;
  return ImageBytes{std::move(*mime), std::move(bytes)};
}

}  // namespace

// The leading bytes decide, so a JPEG named "a.png" is still a JPEG. The name counts only for SVG,
// which is text without a fixed signature.
std::optional<std::string> export_image_mime(std::string_view bytes, std::string_view name) {
  if (bytes.size() >= 4) {
    if (bytes.starts_with("\x89PNG")) return "image/png";
    if (bytes.starts_with("\xFF\xD8")) return "image/jpeg";
    if (bytes.starts_with("GIF8")) return "image/gif";
    // RIFF is a container for other formats too; the form type at byte 8 tells WebP apart.
    if (bytes.size() >= 13 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
      return "image/webp";
  } else if (bytes.size() >= 2 && bytes.starts_with("\xFF\xD8")) {
    return "image/jpeg";
  }
  if (ascii_lower(name).ends_with(".svg")) return "image/svg+xml";
  if (bytes.starts_with("<svg") || bytes.starts_with("<?xml")) return "image/svg+xml";
  return std::nullopt;
}

// Accepts a data URL, a file URL or a plain path. Web addresses give nullopt, as nothing is
// fetched here.
std::optional<ImageBytes> image_src_to_bytes(std::string_view source) {
  std::string_view text = trim_white_space(source);
  if (text.starts_with("data:")) {
    size_t comma = text.find(',', 5);
    if (comma == std::string_view::npos) return std::nullopt;
    // In "data:image/png;base64,AAAA" the comma is at 21, so the header is the 16 characters from
    // 5 and the payload starts at 22.
    std::string_view header = text.substr(5, comma - 5);
    std::string_view payload = text.substr(comma + 1);
    std::string bytes;
    if (header.size() >= 7 && header.ends_with(";base64")) {
      Result<std::string> decoded = decode_base64(trim_white_space(payload), Padding::required);
      if (!decoded.ok()) return std::nullopt;
      bytes = std::move(*decoded);
    } else {
      bytes = std::string(payload);
    }
    return with_mime(std::move(bytes), header);
  }
  if (text.starts_with("http://") || text.starts_with("https://")) return std::nullopt;
  std::string path;
  if (text.size() > 6 && ascii_lower(text.substr(0, 7)) == "file://") {
    std::optional<std::string> file = file_url_to_path(text);
    if (!file) return std::nullopt;
    path = std::move(*file);
  } else {
    // The decoded form is tried first: "my%20cat.png" usually means "my cat.png". A file whose
    // real name contains "%20" is found by the second try.
    std::string decoded = lossy_utf8(percent_decode(text));
    std::string written(text);
    if (is_regular_file(decoded))
      path = decoded;
    else if (is_regular_file(written))
      path = written;
    else
      path = decoded;
  }
  std::optional<std::string> bytes = read_image_file(path);
  if (!bytes) return std::nullopt;
  return with_mime(std::move(*bytes), path);
}

}  // namespace quirlo
