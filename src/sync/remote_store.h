// Where the remote copy lives: a flat set of files addressed by "/"-separated keys. The engine
// sees only this interface; each store maps keys to its own paths or addresses.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace quirlo {

// The largest remote file read: a bigger one is an error, never cut short.
inline constexpr size_t kMaxSyncFileBytes = size_t{200} * 1024 * 1024;

class RemoteStore {
 public:
  virtual ~RemoteStore() = default;
  // Keys of the ".json" files directly under the prefix (which ends in "/"), in no fixed order.
  virtual Result<std::vector<std::string>> list(std::string_view prefix) = 0;
  // Nothing when no file has the key. A sync run calls it from a few threads at once.
  virtual Result<std::optional<std::string>> get(std::string_view key) = 0;
  // Creates or replaces the file whole.
  virtual Status put(std::string_view key, std::string_view value) = 0;
  // Removing a missing file succeeds.
  virtual Status remove(std::string_view key) = 0;
  // Writes only where no file exists yet; false when one does. Two devices creating the vault
  // at once must not both win, or pages would be sealed under two salts.
  virtual Result<bool> create(std::string_view key, std::string_view value) = 0;
  // Makes the puts and removes so far lasting; a store may hold them back until then. The engine
  // calls it before it records anything as synced.
  virtual Status flush() { return {}; }
};

// Mode "folder": the files live in "QuirloSync" inside the chosen folder. A put is written to a
// temporary sibling and a remove waits; flush writes the run's files to disk at once (one flush
// of the file system rather than two per file), then renames them into place, flushes each
// folder once and removes. So
// after a crash at any point a file under its own name is whole. Files never flushed are
// deleted with the store.
class LocalFolderStore final : public RemoteStore {
 public:
  explicit LocalFolderStore(std::filesystem::path root) : root_(std::move(root)) {}
  ~LocalFolderStore() override;
  LocalFolderStore(const LocalFolderStore&) = delete;
  LocalFolderStore& operator=(const LocalFolderStore&) = delete;
  const std::filesystem::path& root() const { return root_; }

  Result<std::vector<std::string>> list(std::string_view prefix) override;
  Result<std::optional<std::string>> get(std::string_view key) override;
  Status put(std::string_view key, std::string_view value) override;
  Status remove(std::string_view key) override;
  Result<bool> create(std::string_view key, std::string_view value) override;
  Status flush() override;

 private:
  std::string target_of(const std::string& key) const;

  std::filesystem::path root_;
  std::mutex mutex_;
  // Key -> what names its written temporary sibling (empty: the key's file is to be removed);
  // text, not paths, as a run may leave tens of thousands waiting.
  std::map<std::string, std::string> waiting_;
};

// The folder text normalised (white space, quotes, trailing "/"); "" unless it is absolute and
// free of NUL bytes.
std::string sync_folder_argument(std::string_view folder);
// Checks the folder text names a folder (`sync_folder_argument`), creates "QuirloSync/pages"
// inside it and removes the temporary files killed runs left there (those older than any run
// lasts: a younger one may be another device's run writing into the shared folder).
Result<std::unique_ptr<LocalFolderStore>> open_local_folder_store(std::string_view folder);
// The file of a key under root; "非法的同步文件名" for empty, "." or ".." segments.
Result<std::filesystem::path> local_store_path(const std::filesystem::path& root,
                                               std::string_view key);

}  // namespace quirlo
