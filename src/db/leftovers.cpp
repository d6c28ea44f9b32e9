#include "db/leftovers.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <string_view>

#include "db/database.h"

namespace quirlo {
namespace fs = std::filesystem;

namespace {

const SystemTime kProcessStart = system_now();

bool all_hex(std::string_view text, size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// SQLite's companions of a temporary database file.
std::string_view without_journal_suffix(std::string_view name) {
  for (std::string_view suffix : {"-journal", "-wal", "-shm"}) {
    if (name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

SystemTime file_changed_at(const struct stat& st) {
  return SystemTime(std::chrono::seconds(st.st_mtim.tv_sec) +
                    std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

bool is_own_name(std::string_view name) {
  // write_file_atomic: "<name>.quirlo-tmp-<12 hex>", or ".<12 hex>.quirlo-tmp" for long names.
  constexpr std::string_view kWriteSuffix = ".quirlo-tmp-";
  size_t at = name.rfind(kWriteSuffix);
  if (at != std::string_view::npos && at > 0 && all_hex(name.substr(at + kWriteSuffix.size()), 12))
    return true;
  constexpr std::string_view kLongSuffix = ".quirlo-tmp";
  if (name.size() == 1 + 12 + kLongSuffix.size() && name.front() == '.' &&
      name.ends_with(kLongSuffix) && all_hex(name.substr(1, 12), 12))
    return true;
  // The restore's copy of the workspace file.
  if (name == std::string(kDatabaseFileName) + ".quirlo-tmp") return true;
  // The migration's copy and the write probe.
  constexpr std::string_view kMigrate = ".vorpen-migrate-";
  if (name.starts_with(kMigrate) && name.ends_with(".db") &&
      all_hex(name.substr(kMigrate.size(), name.size() - kMigrate.size() - 3), 32))
    return true;
  constexpr std::string_view kProbe = ".vorpen-write-probe-";
  return name.starts_with(kProbe) && name.size() == kProbe.size() + 36;
}

}  // namespace

bool is_own_temporary_name(const std::string& whole) {
  std::string_view name = without_journal_suffix(whole);
  if (is_own_name(name)) return true;
  // The zip library builds an archive in "<its path>.XXXXXX" (letters and digits) before
  // renaming it to its path, which for an archive export is a temporary name of ours.
  constexpr size_t kZipSuffix = 7;
  return name.size() > kZipSuffix && name[name.size() - kZipSuffix] == '.' &&
         std::all_of(name.end() - 6, name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }) &&
         is_own_name(name.substr(0, name.size() - kZipSuffix));
}

void remove_stale_temporary_files(const fs::path& folder, SystemTime older_than, bool recursive) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    const bool own = is_own_temporary_name(path.filename().native());
    // The name first: a flat folder of many files is swept without a stat of each.
    if (!own && !recursive) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (recursive) remove_stale_temporary_files(path, older_than, true);
      continue;
    }
    if (own && S_ISREG(st.st_mode) && file_changed_at(st) < older_than) ::unlink(path.c_str());
  }
}

void remove_stale_temporaries_of(const fs::path& file) {
  std::error_code ec;
  fs::path target = file;
  if (fs::is_symlink(file, ec)) target = fs::canonical(file, ec);
  if (ec || !target.has_filename()) return;
  const std::string prefix = target.filename().native() + ".quirlo-tmp-";
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!name.starts_with(prefix) || !all_hex(std::string_view(name).substr(prefix.size()), 12))
      continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        file_changed_at(st) < process_start_time()) {
      ::unlink(it->path().c_str());
    }
  }
}

void remove_data_folder_leftovers(const std::string& data_dir) {
  remove_stale_temporary_files(data_dir, process_start_time());
  remove_stale_temporary_files(backups_dir(data_dir), process_start_time());
  // The copies a restore cut short left in the folders of newer mirror files.
  for (const fs::path& folder : newer_files_folders(data_dir))
    remove_stale_temporary_files(folder, process_start_time(), /*recursive=*/true);
}

std::vector<fs::path> newer_files_folders(const fs::path& data_dir) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->path().filename().native().starts_with(kNewerFilesPrefix) && it->is_directory(kind) &&
        !it->is_symlink(kind))
      folders.push_back(it->path());
  }
  // Their stamps are fixed-width, so the names sort by age.
  std::sort(folders.begin(), folders.end());
  return folders;
}

void remove_leftovers(const StorageConfig& config, const fs::path& config_folder) {
  remove_stale_temporary_files(config_folder, process_start_time());
  remove_data_folder_leftovers(config.active_data_dir);
}

void remove_mirror_leftovers(const std::string& mirror_dir) {
  if (!mirror_dir.empty())
    remove_stale_temporary_files(mirror_dir, process_start_time(), /*recursive=*/true);
}

SystemTime process_start_time() { return kProcessStart; }

}  // namespace quirlo
