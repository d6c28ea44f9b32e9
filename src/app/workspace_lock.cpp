/*
 * Takes a non-blocking exclusive flock on a file in the data directory and ties it to a
 * WorkspaceLock, whose destructor closes the descriptor and so releases the lock.
 */
#include "app/workspace_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/files.h"
#include "util/paths.h"

namespace quirlo {

namespace {
AppError lock_failure(const std::filesystem::path& data_dir, int err) {
  return AppError::plain("cannot lock " + path_text(data_dir) + ": " + io_error(err).message());
}
}  // namespace

Result<WorkspaceLock> WorkspaceLock::acquire(const std::filesystem::path& data_dir) {
  const std::filesystem::path file = data_dir / kWorkspaceLockFileName;
  // O_CLOEXEC keeps the descriptor out of programs this process starts, which could otherwise go
  // on holding the lock after it ends.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return lock_failure(data_dir, errno);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, because the close below may overwrite errno.
    int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      return AppError::plain("another Quirlo is already using " + path_text(data_dir));
    }
    return lock_failure(data_dir, err);
  }
  return WorkspaceLock(fd);
}

// The source is left with -1, so only one destructor closes the descriptor.
WorkspaceLock::WorkspaceLock(WorkspaceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WorkspaceLock::~WorkspaceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quirlo
