// Font files of the user's choice: the path check shared by loading and importing, and the copy
// into the data directory's "fonts" folder.
#include "plugins/custom_fonts.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <fstream>

#include "attachments/file_names.h"
#include "plugins/plugins.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// Lower case and without the dot, the form lower_extension returns.
constexpr std::array<std::string_view, 5> kFontExtensions = {"ttf", "otf", "ttc", "woff", "woff2"};
// Each signature is four bytes, the amount starts_with_font_signature reads. The first needs its
// explicit length, because a view made from the bare literal would end at the leading NUL and be
// empty.
constexpr std::array<std::string_view, 6> kFontSignatures = {
    std::string_view("\x00\x01\x00\x00", 4), "true", "OTTO", "ttcf", "wOFF", "wOF2"};

std::string unsupported(const fs::path& path) {
  return "不支持的字体格式（仅支持 .ttf / .otf / .woff2 / .woff / .ttc）：" + path_text(path);
}

std::string_view strip_quotes(std::string_view text) {
  text = trim_white_space(text);
  // Peels matching pairs from the outside in, trimming between layers. The size test keeps a lone
  // quote from pairing with itself, which would make size() - 2 wrap around. The loop after this
  // one removes quotes that have no partner, as in "a.ttf with just the opening mark.
  while (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
         text.back() == text.front()) {
    text = trim_white_space(text.substr(1, text.size() - 2));
  }
  for (char quote : {'"', '\''}) {
    while (!text.empty() && text.front() == quote) text.remove_prefix(1);
    while (!text.empty() && text.back() == quote) text.remove_suffix(1);
  }
  return trim_white_space(text);
}

std::string expanded_path(std::string_view text) {
  if (text.size() >= 8 && text.starts_with("file:///")) {
    std::string rest(text.substr(8));
    return rest.starts_with('/') ? rest : "/" + rest;
  }
  if (text.starts_with("~/") || text.starts_with("~\\")) {
    const char* home = std::getenv("USERPROFILE");
    if (home == nullptr) home = std::getenv("HOME");
    if (home != nullptr) return (fs::path(home) / std::string(text.substr(2))).string();
  }
  return std::string(text);
}

// A relative path names a file in a "fonts" folder; one that climbs out of it is refused.
bool inside_fonts_folder(const fs::path& relative) {
  // Normalising first resolves the dots inside the path: "fonts/a/../b.ttf" becomes "fonts/b.ttf"
  // and passes, while "fonts/../b.ttf" becomes "b.ttf" and is refused.
  const fs::path normal = relative.lexically_normal();
  auto part = normal.begin();
  if (part == normal.end() || *part != "fonts") return false;
  for (++part; part != normal.end(); ++part) {
    if (*part == "..") return false;
  }
  // "fonts" and "fonts/" name the folder itself, not a file in it.
  return normal != "fonts" && normal != "fonts/";
}

fs::path resolve_relative(const fs::path& path, const std::optional<fs::path>& data_dir,
                          const std::optional<fs::path>& exe_dir) {
  if (path.string().starts_with('/')) return path;
  if (data_dir && path_exists(*data_dir / path)) return *data_dir / path;
  if (exe_dir && path_exists(*exe_dir / path)) return *exe_dir / path;
  // Found in neither folder: the data directory's path is returned anyway, so the later "not
  // found" message names a full location.
  return data_dir ? *data_dir / path : path;
}

// Gives "ttf" for "A.TTF". No extension, a bare dot or invalid UTF-8 gives an empty string, which
// matches no entry of kFontExtensions.
std::string lower_extension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (extension.size() < 2 || !is_valid_utf8(extension)) return "";
  return ascii_lower(extension.substr(1));
}

// The first bytes decide: a renamed text or image file is no font, whatever its name says.
bool starts_with_font_signature(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<char, 4> head{};
  // Also fails for a file shorter than four bytes.
  if (!in.read(head.data(), head.size())) return false;
  std::string_view bytes(head.data(), head.size());
  for (std::string_view signature : kFontSignatures) {
    if (bytes == signature) return true;
  }
  return false;
}

}  // namespace

// Checks run from the name to the content, and the order matters: the file must be known to be
// regular before starts_with_font_signature opens it, since opening a FIFO could block. The result
// is a path, not the data, so callers read the file themselves.
Result<fs::path> read_custom_font(std::string_view text, const std::optional<fs::path>& data_dir,
                                  const std::optional<fs::path>& exe_dir) {
  std::string expanded = expanded_path(strip_quotes(text));
  if (expanded.empty() || has_nul_byte(expanded)) return AppError::validation("请输入字体文件路径");
  fs::path path = resolve_relative(fs::path(expanded), data_dir, exe_dir);
  std::string extension = lower_extension(path);
  if (std::ranges::find(kFontExtensions, extension) == kFontExtensions.end()) {
    return AppError::validation(unsupported(path));
  }
  // Tests the typed text, because path may already be absolute after joining with a folder.
  if (!expanded.starts_with('/') && !inside_fonts_folder(expanded)) {
    return AppError::validation("相对的字体路径须在 fonts 文件夹内：" + expanded);
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return AppError::validation("找不到字体文件：" + path_text(path) + "，请检查路径是否正确");
  }
  if (!S_ISREG(info.st_mode)) {
    return AppError::validation("字体路径不是有效文件：" + path_text(path));
  }
  // The lower bound comes first, so the cast never sees a negative size. Exactly 64 MiB is still
  // accepted.
  if (info.st_size < 1 || static_cast<uint64_t>(info.st_size) > kMaxFontBytes) {
    return AppError::validation("字体文件大小超出限制（需在 1B ~ 64MB 之间）：" + path_text(path));
  }
  if (!starts_with_font_signature(path)) return AppError::validation(unsupported(path));
  return path;
}

Result<Json::binary_t::container_type> load_custom_font_bytes(std::string_view text,
                                                              const FontFolders& folders) {
  fs::path path = TRY(read_custom_font(text, folders.data_dir, folders.exe_dir));
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return io_error(errno);
  std::streamoff size = in.tellg();
  // Opening at the end made tellg return the length. It is checked again because the file can
  // change after read_custom_font looked at it, and a failed tellg gives -1.
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFontBytes) return io_error(EFBIG);
  Json::binary_t::container_type bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return io_error(EIO);
  return bytes;
}

Result<Json> font_load_job(const std::function<Result<Json>()>& job) {
  try {
    return job();
  } catch (const std::exception& failure) {
    return AppError::plain(std::string("字体加载线程错误：") + failure.what());
  } catch (...) {
    return AppError::plain("字体加载线程错误：unknown failure");
  }
}

Result<Json> import_font_to_data_dir(std::string_view text, const FontFolders& folders) {
  if (!folders.data_dir) return AppError::validation("当前为内存工作区，无法拷入本地 fonts/ 目录");
  fs::path source = TRY(read_custom_font(text, folders.data_dir, folders.exe_dir));
  std::error_code error;
  uintmax_t size = fs::file_size(source, error);
  if (error) return io_error(error);
  std::string stem = source.stem().string();
  // The stem may be unusable as text, and the JSON answer needs valid UTF-8.
  if (stem.empty() || !is_valid_utf8(stem)) stem = "custom-font";
  std::string display_name = sanitize_file_name(stem);
  std::string name = display_name + "." + lower_extension(source);
  fs::path folder = *folders.data_dir / "fonts";
  fs::create_directories(folder, error);
  if (error) return io_error(error);
  fs::path target = folder / name;

  // Same device and inode, not a case-folded spelling: on Linux two spellings are two files.
  if (!same_file(source, target)) {
    std::string bytes = TRY(read_file(source, kMaxFontBytes));
    Result<std::string> existing = read_file(target, kMaxFontBytes);
    // A target that is missing or can't be read counts as different and is written. Equal bytes
    // are left alone, and another font of the same name is replaced.
    if (!existing.ok() || *existing != bytes) TRY_STATUS(write_file_atomic(target, bytes));
  }
  Json out = Json::object();
  // Relative to the data directory, a form read_custom_font accepts again, so the stored value
  // does not depend on where that directory lies.
  append_new_member(out, "storedPath", "fonts/" + name);
  append_new_member(out, "resolvedPath", path_text(target));
  append_new_member(out, "displayName", display_name);
  append_new_member(out, "byteSize", static_cast<uint64_t>(size));
  return out;
}

}  // namespace quirlo
