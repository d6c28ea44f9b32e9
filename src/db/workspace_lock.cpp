#include "db/workspace_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "util/files.h"
#include "util/paths.h"

namespace quirlo {

namespace {
constexpr std::string_view kInUse = "another Quirlo is already using ";

AppError lock_failure(const std::filesystem::path& data_dir, int err) {
  return AppError::plain("cannot lock " + path_text(data_dir) + ": " + io_error(err).message());
}

// Record locks of other processes anywhere in the file; this process's own never show. Closing
// the probe's descriptor would drop this process's own record locks on the file, so it is only
// asked of a file the process does not hold open.
bool locked_by_another_process(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // to the end of any size, past the file's bytes too
  bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}
}  // namespace

Result<WorkspaceLock> WorkspaceLock::acquire(const std::filesystem::path& data_dir) {
  const std::filesystem::path file = data_dir / kWorkspaceLockFileName;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return lock_failure(data_dir, errno);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      return AppError::plain(std::string(kInUse) + path_text(data_dir));
    }
    return lock_failure(data_dir, err);
  }
  return WorkspaceLock(fd);
}

bool WorkspaceLock::held_elsewhere(const AppError& error) {
  return error.kind() == ErrorKind::Plain && error.message().starts_with(kInUse);
}

WorkspaceLock::WorkspaceLock(WorkspaceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WorkspaceLock::~WorkspaceLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool database_open_elsewhere(const std::filesystem::path& db_file) {
  return locked_by_another_process(db_file) || locked_by_another_process(db_file.native() + "-shm");
}

Status ensure_not_open_elsewhere(const std::filesystem::path& db_file) {
  if (!database_open_elsewhere(db_file)) return {};
  return AppError::plain("another program has " + path_text(db_file) + " open; it is not replaced");
}

}  // namespace quirlo
