// Keeps a second process off a workspace that one is already using, also when the single-instance
// socket could not hand the launch over (no socket folder, a path too long for a socket address).
// The lock goes with the workspace: a change of data folder takes the new folder's lock first.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace quirlo {

// An exclusive lock on the data folder's ".quirlo.lock", held until the object goes away (or the
// process ends).
class WorkspaceLock {
 public:
  // Fails with "another Quirlo is already using <folder>" when another holder has it.
  static Result<WorkspaceLock> acquire(const std::filesystem::path& data_dir);
  // Whether `error` is acquire's refusal because another holder has the lock.
  static bool held_elsewhere(const AppError& error);

  WorkspaceLock(WorkspaceLock&& other) noexcept;
  WorkspaceLock& operator=(WorkspaceLock&&) = delete;
  WorkspaceLock(const WorkspaceLock&) = delete;
  WorkspaceLock& operator=(const WorkspaceLock&) = delete;
  ~WorkspaceLock();

 private:
  explicit WorkspaceLock(int fd) : fd_(fd) {}
  int fd_;
};

inline constexpr const char* kWorkspaceLockFileName = ".quirlo.lock";

// True when another process holds a SQLite lock on the database file or its shared-memory file:
// a connection in write-ahead-log mode keeps one for as long as it is open. Only for a file this
// process does not have open itself.
bool database_open_elsewhere(const std::filesystem::path& db_file);

// Refuses, naming the file, to replace a database another process has open: its writes would go
// on into a file nothing names any more.
Status ensure_not_open_elsewhere(const std::filesystem::path& db_file);

}  // namespace quirlo
