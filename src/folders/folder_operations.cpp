// Creating, renaming, moving and trashing the entries of a mounted folder.
#include "folders/folder_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "markdown/text_paths.h"
#include "util/files.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxEntryNameLength = 200;
constexpr int kMaxNameCandidates = 1000;

bool is_forbidden_name_character(char32_t c) {
  constexpr std::u32string_view kReserved = U"/\\:*?\"<>|";
  return kReserved.find(c) != std::u32string_view::npos || c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// The cleaned path argument when something is there (links followed).
Result<std::string> existing_entry(std::string_view argument) {
  std::string cleaned = clean_path_argument(argument);
  if (!path_exists(cleaned)) return AppError::not_found("条目不存在：" + cleaned);
  return cleaned;
}

Result<FolderEntry> entry_or(const fs::path& path, const char* missing) {
  std::optional<FolderEntry> entry = folder_entry_for_path(path);
  if (!entry) return AppError::not_found(missing);
  return *entry;
}

// The parent as a path's components give it: none for the root (or an empty path).
std::optional<fs::path> parent_of(const fs::path& path) {
  if (path.relative_path().empty()) return std::nullopt;
  return path.parent_path();
}

// Made only where nothing is, not even a dangling link, so an entry that appeared since the
// name was chosen is never overwritten. Answers 0 or the error number.
int create_new(const fs::path& path, bool is_dir, const std::string& text) {
  if (is_dir) return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = 0;
  size_t written = 0;
  while (written < text.size() && err == 0) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n >= 0)
      written += static_cast<size_t>(n);
    else if (errno != EINTR)
      err = errno;
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

// True when every component of `prefix` starts `path`.
bool starts_with_components(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (const fs::path& component : prefix) {
    if (p == path.end() || *p != component) return false;
    ++p;
  }
  return true;
}

}  // namespace

Result<std::string> validate_entry_name(std::string_view name) {
  std::string_view s = trim_white_space(name);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  s = trim_white_space(s);
  if (s.empty() || s == "." || s == "..") return AppError::validation("名称不能为空");
  std::u32string points = to_code_points(s);
  for (char32_t c : points) {
    if (is_forbidden_name_character(c))
      return AppError::validation("名称不能包含 / \\ : * ? \" < > | 这些字符");
  }
  if (points.size() > kMaxEntryNameLength) return AppError::validation("名称太长");
  return std::string(s);
}

std::optional<std::string> plain_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view extension = name.substr(dot + 1);
  if (extension.empty() || extension.size() > 10) return std::nullopt;
  for (char c : extension) {
    bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return std::nullopt;
  }
  return ascii_lower(extension);
}

Result<FolderEntry> create_folder_entry(std::string_view parent_argument, std::string_view name,
                                        bool is_dir) {
  fs::path parent = TRY(resolve_folder_path(parent_argument));
  std::string cleaned = TRY(validate_entry_name(name));
  std::string base = cleaned;
  std::string extension;
  if (!is_dir) {
    std::optional<std::string> plain = plain_extension(cleaned);
    if (plain) base = cleaned.substr(0, cleaned.rfind('.'));
    extension = plain ? *plain : "md";
  }
  for (int n = 1; n <= kMaxNameCandidates; ++n) {
    std::string stem = n == 1 ? base : base + " " + std::to_string(n);
    std::string file_name = stem;
    if (!is_dir) file_name += "." + extension;
    fs::path candidate = parent / file_name;
    if (path_exists(candidate)) continue;
    std::string text =
        !is_dir && is_markdown_extension(candidate.native()) ? "# " + stem + "\n\n" : "";
    int err = create_new(candidate, is_dir, text);
    if (err == EEXIST) continue;  // taken since the check
    if (err != 0) return io_error(err);
    return entry_or(candidate, "新建后无法读取");
  }
  return AppError::validation("同名条目太多");
}

Result<FolderEntry> rename_folder_entry(std::string_view path_argument,
                                        std::string_view new_name_argument) {
  fs::path path = TRY(existing_entry(path_argument));
  std::optional<fs::path> parent = parent_of(path);
  if (!parent) return AppError::validation("不能重命名磁盘根目录");
  std::string new_name = TRY(validate_entry_name(new_name_argument));
  std::string old_extension = lowercase_extension(path.native());
  if (quirlo::is_regular_file(path) && !plain_extension(new_name) && !old_extension.empty()) {
    new_name += "." + old_extension;
  }
  fs::path target = *parent / new_name;
  if (target == path) return entry_or(path, "无法读取条目");
  // A change of letter case only renames the entry onto itself where the file system ignores
  // case; anything else that is already there is another entry and stays untouched.
  bool case_only = ascii_lower(target.native()) == ascii_lower(path.native());
  if (path_exists(target) && !(case_only && same_file(target, path))) {
    return AppError::validation("「" + new_name + "」已存在");
  }
  if (::rename(path.c_str(), target.c_str()) != 0) return io_error(errno);
  return entry_or(target, "重命名后无法读取");
}

Result<FolderEntry> move_folder_entry(std::string_view path_argument,
                                      std::string_view target_argument) {
  fs::path path = TRY(existing_entry(path_argument));
  fs::path target_dir = TRY(resolve_folder_path(target_argument));
  std::optional<std::string_view> name = path_file_name(path.native());
  if (!name) return AppError::validation("不能移动磁盘根目录");
  if (path.parent_path() == target_dir) return entry_or(path, "无法读取条目");
  if (quirlo::is_directory(path)) {
    std::error_code ec;
    fs::path canonical_path = fs::canonical(path, ec);
    if (ec) return io_error(ec);
    fs::path canonical_target = fs::canonical(target_dir, ec);
    if (ec) return io_error(ec);
    if (starts_with_components(canonical_target, canonical_path)) {
      return AppError::validation("不能把文件夹移动到它自己里面");
    }
  }
  std::string entry_name(*name);
  fs::path destination = target_dir / entry_name;
  if (path_exists(destination)) {
    return AppError::validation("目标文件夹里已有「" + lossy_utf8(entry_name) + "」");
  }
  if (::rename(path.c_str(), destination.c_str()) != 0) {
    // Another file system: a file is copied and then removed; a folder is not moved.
    if (!quirlo::is_regular_file(path)) return AppError::validation("暂不支持跨磁盘移动文件夹");
    std::error_code ec;
    fs::copy_file(path, destination, ec);
    if (ec) return io_error(ec);
    fs::remove(path, ec);
    if (ec) return io_error(ec);
  }
  return entry_or(destination, "移动后无法读取");
}

Status trash_folder_entry(DesktopOpener& opener, std::string_view path_argument) {
  fs::path path = TRY(existing_entry(path_argument));
  // The folder is made canonical and the last component kept, so a link itself goes to the
  // trash rather than what it points to.
  std::optional<std::string_view> name = path_file_name(path.native());
  std::error_code ec;
  fs::path folder = name ? fs::canonical(path.parent_path(), ec) : fs::path();
  Status trashed = !name ? Status(AppError::plain("the path has no file name"))
                   : ec  ? Status(AppError::plain(ec.message()))
                         : opener.trash_path(folder / std::string(*name));
  if (!trashed.ok()) return AppError::validation("无法移到回收站：" + trashed.error().message());
  return {};
}

}  // namespace quirlo
