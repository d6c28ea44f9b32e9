/*
 * Keeps credentials by workspace and name, either in one JSON file per workspace or in memory. The
 * file store runs each operation under its mutex: it loads the workspace's whole file, looks up or
 * changes one entry, and after a change writes the whole object back atomically. It stamps each
 * write with the time, which read_stamped returns beside the value so that copies from two stores
 * can be compared by age. The memory store keeps no times and relies on the base class's
 * read_stamped.
 */
#include "secrets/secret_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include "util/files.h"
#include "util/json.h"

namespace quirlo {
namespace fs = std::filesystem;
namespace {

// Each value is a few KB at most (kMaxCredentialBytes); an older build wrote any size, and its
// file must still load, so that its other entries stay readable.
constexpr size_t kMaxSecretFileBytes = size_t{64} << 20;

// Workspace identities are made by the program; anything else must never become a file name.
bool is_identity(std::string_view workspace) {
  // Neither '/' nor '.' passes, so "../x" cannot lead out of the folder. A lower-case UUID of 36
  // characters passes, one with capitals does not.
  if (workspace.empty() || workspace.size() > 64) return false;
  for (char c : workspace)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

// Each value stays a text under its name, as older builds read it; when each was written is kept
// beside them under a name no credential has.
constexpr const char* kWrittenKey = "@written";

class FileSecretStore final : public SecretStore {
 public:
  explicit FileSecretStore(fs::path folder) : folder_(std::move(folder)) {}

  Result<std::optional<std::string>> read(std::string_view workspace,
                                          std::string_view name) override {
    // The lock is left to read_stamped: mutex_ is not recursive, so taking it here too would
    // deadlock.
    return value_of(TRY(read_stamped(workspace, name)));
  }

  Result<std::optional<StampedSecret>> read_stamped(std::string_view workspace,
                                                    std::string_view name) override {
    std::lock_guard lock(mutex_);
    Json all = TRY(load(workspace));
    const Json* value = json_field(all, name);
    // A value that is not a text counts as absent, so asking for "@written" itself finds nothing.
    if (value == nullptr || !value->is_string()) return std::optional<StampedSecret>();
    StampedSecret stamped{value->get<std::string>()};
    // A missing or non-integer time is no error; written_ms then keeps its initial value.
    if (const Json* times = json_field(all, kWrittenKey); times != nullptr && times->is_object()) {
      if (const Json* at = json_field(*times, name); at != nullptr && at->is_number_integer())
        stamped.written_ms = at->get<int64_t>();
    }
    return std::optional(std::move(stamped));
  }

  Status write(std::string_view workspace, std::string_view name, std::string_view value) override {
    std::lock_guard lock(mutex_);
    Json all = TRY(load(workspace));
    all[std::string(name)] = std::string(value);
    // Indexing adds a null member when the key is missing, so a file without times gets its table
    // here.
    if (!all[kWrittenKey].is_object()) all[kWrittenKey] = Json::object();
    all[kWrittenKey][std::string(name)] = secret_stamp_now();
    return save(workspace, all);
  }

  Status remove(std::string_view workspace, std::string_view name) override {
    std::lock_guard lock(mutex_);
    Json all = TRY(load(workspace));
    // Removing what is not there succeeds without creating or rewriting a file.
    if (json_field(all, name) == nullptr) return {};
    all.erase(std::string(name));
    if (auto times = all.find(kWrittenKey); times != all.end() && times->is_object()) {
      times->erase(std::string(name));
      // The table goes with its last time: {"a":"x","@written":{"a":5}} becomes {} when "a" is
      // removed.
      if (times->empty()) all.erase(times);
    }
    return save(workspace, all);
  }

 private:
  Result<fs::path> file_of(std::string_view workspace) const {
    if (!is_identity(workspace)) return AppError::validation("凭据存储：工作区标识无效");
    return folder_ / (std::string(workspace) + ".json");
  }

  // Names the folder: a failure here is the credentials', not the workspace's.
  AppError folder_error(const AppError& error) const {
    return AppError::plain("凭据文件夹 " + folder_.string() + " 不可用：" + error.text());
  }

  // A missing file reads as an empty object, from which the first write starts. A damaged one is
  // an error instead, because treating it as empty would let the next write replace all its
  // entries.
  Result<Json> load(std::string_view workspace) {
    fs::path file = TRY(file_of(workspace));
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
      if (errno == ENOENT) return Json::object();
      return folder_error(io_error(errno));
    }
    // A file another program widened is made private again before it is read.
    if (S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) ::chmod(file.c_str(), 0600);
    Result<std::string> text = read_file(file, kMaxSecretFileBytes);
    if (!text.ok()) return folder_error(text.error());
    Result<Json> parsed = parse_json(*text);
    if (!parsed.ok() || !parsed->is_object())
      return AppError::validation("凭据文件损坏：" + file.string());
    return std::move(parsed).value();
  }

  Status save(std::string_view workspace, const Json& all) {
    fs::path file = TRY(file_of(workspace));
    // The folder is created on saving only; reading leaves the disk without it.
    if (Status made = create_folders(folder_); !made.ok()) return folder_error(made.error());
    ::chmod(folder_.c_str(), 0700);
    // The atomic write keeps an existing file's mode: it must be private first.
    ::chmod(file.c_str(), 0600);
    Status written = write_file_atomic(file, to_json_text(all), 0600);
    if (!written.ok()) return folder_error(written.error());
    return {};
  }

  fs::path folder_;
  // Held across load and save together, so two writers using this object cannot drop each other's
  // entries.
  std::mutex mutex_;
};

class MemorySecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> read(std::string_view workspace,
                                          std::string_view name) override {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key(workspace, name));
    if (found == values_.end()) return std::optional<std::string>();
    return std::optional(found->second);
  }
  Status write(std::string_view workspace, std::string_view name, std::string_view value) override {
    std::lock_guard lock(mutex_);
    values_[key(workspace, name)] = std::string(value);
    return {};
  }
  Status remove(std::string_view workspace, std::string_view name) override {
    std::lock_guard lock(mutex_);
    values_.erase(key(workspace, name));
    return {};
  }

 private:
  static std::string key(std::string_view workspace, std::string_view name) {
    // The separator keeps pairs apart that would otherwise join alike: "ab" with "c" and "a" with
    // "bc".
    return std::string(workspace) + '\n' + std::string(name);
  }
  std::map<std::string, std::string> values_;
  std::mutex mutex_;
};

}  // namespace

// Uses the wall clock because stamps are compared across runs of the program, where a steady
// clock's values have no common start.
int64_t secret_stamp_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<std::string> value_of(std::optional<StampedSecret> stamped) {
  if (!stamped) return std::nullopt;
  return std::move(stamped->value);
}

// For stores that keep no times. It calls read(), so a store whose read() is built on
// read_stamped() must override this one, as FileSecretStore does, or the two would call each other
// without end.
Result<std::optional<StampedSecret>> SecretStore::read_stamped(std::string_view workspace,
                                                               std::string_view name) {
  std::optional<std::string> value = TRY(read(workspace, name));
  if (!value) return std::optional<StampedSecret>();
  return std::optional(StampedSecret{std::move(*value)});
}

std::shared_ptr<SecretStore> make_file_secret_store(fs::path folder) {
  return std::make_shared<FileSecretStore>(std::move(folder));
}

fs::path default_secret_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  // An empty or relative XDG_CONFIG_HOME is ignored. With HOME=/home/u the base is then
  // /home/u/.config, and without HOME it is /.config.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home != nullptr ? home : "/") / ".config";
  }
  return base / "com.orvik.vorpendesktop" / "credentials";
}

std::shared_ptr<SecretStore> make_memory_secret_store() {
  return std::make_shared<MemorySecretStore>();
}

}  // namespace quirlo
