#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "db/leftovers.h"
#include "sync/remote_store.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace fs = std::filesystem;

namespace {

// Names a half-written file of this store or of a cloud-drive client: never a page file.
bool is_listed_name(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  if (name.find(".tmp-") != std::string::npos) return false;
  if (name.find(".quirlo-tmp-") != std::string::npos) return false;
  return name.size() >= 5 && name.ends_with(".json");
}

// A run's files wait under temporary names until its end; a killed run leaves them behind. The
// folder is shared through a cloud drive, so a younger one may be another device's run at work:
// only those older than any run lasts (its time budget, then the flush) are removed.
constexpr std::chrono::minutes kStaleTemporaryAge{30};

}  // namespace

std::string sync_folder_argument(std::string_view folder) {
  std::string_view text = trim_white_space(folder);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  std::string path = absolute_path_argument(text);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

Result<std::unique_ptr<LocalFolderStore>> open_local_folder_store(std::string_view folder) {
  const std::string path = sync_folder_argument(folder);
  if (path.empty() || !quirlo::is_directory(path))
    return AppError::not_found("同步文件夹不存在：" + std::string(trim_white_space(folder)));
  fs::path root = fs::path(path) / "QuirloSync";
  TRY_STATUS(create_folders(root / "pages"));
  const SystemTime stale = system_now() - kStaleTemporaryAge;
  remove_stale_temporary_files(root, stale);
  remove_stale_temporary_files(root / "pages", stale);
  return std::make_unique<LocalFolderStore>(root);
}

Result<fs::path> local_store_path(const fs::path& root, std::string_view key) {
  fs::path path = root;
  size_t start = 0;
  while (true) {
    size_t slash = key.find('/', start);
    std::string_view segment =
        key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..")
      return AppError::validation("非法的同步文件名");
    path /= std::string(segment);
    if (slash == std::string_view::npos) return path;
    start = slash + 1;
  }
}

Result<std::vector<std::string>> LocalFolderStore::list(std::string_view prefix) {
  std::string_view folder_key = prefix;
  while (!folder_key.empty() && folder_key.back() == '/') folder_key.remove_suffix(1);
  fs::path folder = TRY(local_store_path(root_, folder_key));
  std::vector<std::string> keys;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return keys;  // a missing or unreadable folder lists nothing
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string native = it->path().filename().native();
    // The entry's own type (from the listing, a stat only for links): a stat per file made
    // listing 10,000 page files slow. A name that is not UTF-8 could not be read back.
    std::string name = lossy_utf8(native);
    if (name != native || !is_listed_name(name) || !it->is_regular_file(ec)) continue;
    keys.push_back(std::string(prefix) + name);
  }
  return keys;
}

Result<std::optional<std::string>> LocalFolderStore::get(std::string_view key) {
  fs::path path = TRY(local_store_path(root_, key));
  auto bytes = read_file(path, kMaxSyncFileBytes, FinalLink::follow);
  if (bytes.ok()) return std::optional<std::string>(std::move(bytes).value());
  if (!fs::exists(fs::symlink_status(path))) return std::optional<std::string>{};
  return std::move(bytes).error();
}

namespace {

constexpr std::string_view kTemporaryMark = ".quirlo-tmp-";
constexpr char kWholePath = '\0';  // never in a path

// What the waiting list keeps of a temporary sibling: the few characters after
// "<target>.quirlo-tmp-" (held inside the string itself), or the whole path when it is named
// otherwise. A run may leave tens of thousands of files waiting.
std::string temporary_tail(const std::string& target, std::string temp) {
  const std::string_view text(temp);
  if (text.size() > target.size() + kTemporaryMark.size() && text.starts_with(target) &&
      text.substr(target.size()).starts_with(kTemporaryMark))
    return temp.substr(target.size() + kTemporaryMark.size());
  return kWholePath + temp;
}

std::string temporary_path(const std::string& target, const std::string& tail) {
  if (tail.starts_with(kWholePath)) return tail.substr(1);
  return target + std::string(kTemporaryMark) + tail;
}

}  // namespace

std::string LocalFolderStore::target_of(const std::string& key) const {
  return (root_ / key).native();  // the key was checked when it was put
}

LocalFolderStore::~LocalFolderStore() {
  for (const auto& [key, tail] : waiting_)
    if (!tail.empty()) ::unlink(temporary_path(target_of(key), tail).c_str());
}

Status LocalFolderStore::put(std::string_view key, std::string_view value) {
  fs::path path = TRY(local_store_path(root_, key));
  if (path.has_parent_path()) TRY_STATUS(create_folders(path.parent_path()));
  fs::path temp = temporary_sibling(path);
  TRY_STATUS(write_new_file(temp, value));
  std::lock_guard lock(mutex_);
  std::string& waiting = waiting_[std::string(key)];
  if (!waiting.empty()) ::unlink(temporary_path(path.native(), waiting).c_str());
  waiting = temporary_tail(path.native(), std::move(temp).native());
  return {};
}

Status LocalFolderStore::remove(std::string_view key) {
  fs::path path = TRY(local_store_path(root_, key));
  std::lock_guard lock(mutex_);
  std::string& waiting = waiting_[std::string(key)];
  if (!waiting.empty()) ::unlink(temporary_path(path.native(), waiting).c_str());
  waiting.clear();
  return {};
}

Status LocalFolderStore::flush() {
  std::map<std::string, std::string> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting.swap(waiting_);
  }
  // A cloud client may upload a file the moment it appears under its name, and a crash must not
  // leave a name without its bytes: the bytes go to disk first, then the names. Old files go
  // last, so the store never lacks a page that it had.
  std::vector<std::string> removed;
  std::set<std::string> folders;
  const bool any_written = std::any_of(waiting.begin(), waiting.end(),
                                       [](const auto& entry) { return !entry.second.empty(); });
  Status written = any_written ? sync_file_system(root_) : Status{};
  for (auto& [key, tail] : waiting) {
    const std::string target = target_of(key);
    if (tail.empty()) {
      removed.push_back(target);
    } else if (written.ok()) {
      if (::rename(temporary_path(target, tail).c_str(), target.c_str()) == 0) {
        tail.clear();
        folders.insert(fs::path(target).parent_path().native());
      } else {
        written = io_error(errno);
      }
    }
  }
  if (!written.ok()) {
    for (const auto& [key, tail] : waiting)
      if (!tail.empty()) ::unlink(temporary_path(target_of(key), tail).c_str());
    return written;
  }
  for (const std::string& folder : folders) sync_folder(folder);
  for (const std::string& target : removed) {
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) return io_error(errno);
  }
  return {};
}

Result<bool> LocalFolderStore::create(std::string_view key, std::string_view value) {
  fs::path path = TRY(local_store_path(root_, key));
  if (path.has_parent_path()) TRY_STATUS(create_folders(path.parent_path()));
  fs::path temp = temporary_sibling(path);
  // publish_new_file flushes the file before it links it into place.
  Status written = write_file_atomic(temp, value, 0644, Flush::skip);
  if (written.ok()) written = publish_new_file(temp, path);
  if (!written.ok()) {
    ::unlink(temp.c_str());
    if (fs::exists(fs::symlink_status(path))) return false;  // another device made it first
    return std::move(written).error();
  }
  return true;
}

}  // namespace quirlo
