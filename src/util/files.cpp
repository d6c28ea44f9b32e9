/*
 * Wraps Linux file calls so that failures come back as an Io AppError, or as false from the yes/no
 * checks. Replacing writes share one path: fill a temporary sibling, flush it, rename it over the
 * target, then flush the folder, with the temporary file deleted when a step fails. The order
 * matters, since the rename must not become durable before the bytes it exposes. Change detection
 * pairs a time from file_clock_after_changes_ns with a later tree_unchanged_since, which compares
 * inode change times against it.
 */
#include "util/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "util/random.h"

namespace quirlo {
namespace fs = std::filesystem;

// For ENOENT this gives "No such file or directory (os error 2)"; AppError::text() puts "IO error:
// " in front.
AppError io_error(int err) {
  return AppError::io(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

AppError io_error(const std::error_code& ec) {
  return AppError::io(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
}

namespace {

// write may accept only part of the bytes, so the loop advances by what was taken. A signal that
// interrupts it before any byte is written is no failure and the call is repeated.
Status write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

void sync_folder(const fs::path& folder) {
  // A bare file name has an empty parent_path(), which here means the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

Status sync_file_system(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return io_error(errno);
  const int synced = ::syncfs(fd);
  // Saved before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (synced != 0) return io_error(err);
  return {};
}

namespace {

int64_t timespec_ns(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Walks the open folder, which it closes; links are looked at, never followed.
bool folder_unchanged_since(int folder_fd, int64_t since_ns) {
  // On success the stream owns the descriptor and closedir closes it; on failure it is still ours
  // to close.
  DIR* folder = ::fdopendir(folder_fd);
  if (folder == nullptr) {
    ::close(folder_fd);
    return false;
  }
  bool unchanged = true;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // therefore zeroed before the loop and again after each examined entry, whose calls may have set
  // it.
  errno = 0;
  while (unchanged) {
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      unchanged = errno == 0;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // The change time is used because, unlike the modification time, a program cannot set it to a
    // chosen value. A stamp equal to since_ns counts as changed.
    if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        timespec_ns(info.st_ctim) >= since_ns) {
      unchanged = false;
    } else if (S_ISDIR(info.st_mode)) {
      // O_NOFOLLOW covers an entry replaced by a link after fstatat looked at it. The recursive
      // call takes over the descriptor, so nothing is closed here.
      const int inner =
          ::openat(::dirfd(folder), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      unchanged = inner >= 0 && folder_unchanged_since(inner, since_ns);
    }
    errno = 0;
  }
  ::closedir(folder);
  return unchanged;
}

}  // namespace

int64_t file_clock_after_changes_ns() {
  // Changes are stamped from the coarse clock or a finer one (a file whose stamp was just read
  // gets a fine one). Once the coarse clock has passed the fine time at which this call began,
  // its value is later than every stamp given before, and no later stamp is earlier.
  timespec start{};
  ::clock_gettime(CLOCK_REALTIME, &start);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  // Equality is not enough: a change stamped exactly at the start would then equal the returned
  // time, and tree_unchanged_since would report it as new.
  while (timespec_ns(now) <= timespec_ns(start)) {
    const timespec pause{0, 500'000};
    ::nanosleep(&pause, nullptr);
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  }
  return timespec_ns(now);
}

bool tree_unchanged_since(const fs::path& folder, int64_t since_ns) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // The folder's own stamp is needed as well as its entries', because a deleted entry leaves no
  // stamp of its own but does change the folder's. Subfolders get the same check from fstatat in
  // the walk.
  if (::fstat(fd, &info) != 0 || timespec_ns(info.st_ctim) >= since_ns) {
    ::close(fd);
    return false;
  }
  return folder_unchanged_since(fd, since_ns);
}

// On failure the temporary file stays where it is, so the caller still owns it.
Status publish_new_file(const fs::path& temp, const fs::path& target) {
  int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return io_error(errno);
  int synced = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (synced != 0) return io_error(err);
  // The kernel tests for an existing target and renames in one step, so no other process can
  // create the target in between.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    err = errno;
    // Some file systems cannot refuse a replacement themselves; link refuses one everywhere
    // links exist.
    if (err != EINVAL && err != ENOSYS) return io_error(err);
    // link fails with EEXIST when the target exists. For a moment both names lead to the finished
    // file, then the temporary one goes.
    if (::link(temp.c_str(), target.c_str()) != 0) return io_error(errno);
    ::unlink(temp.c_str());
  }
  sync_folder(target.parent_path());
  return {};
}

Status create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io_error(ec);
  return {};
}

fs::path temporary_sibling(const fs::path& path, size_t reserve) {
  // The temporary name must itself fit the 255-byte name limit when the target's name is long.
  std::string suffix = ".quirlo-tmp-" + random_hex(6);
  // Staying in the same folder keeps the later rename within one file system. With 12 hex digits
  // the suffix is 24 bytes, so names up to 231 bytes keep their own name in front when reserve is
  // 0; longer ones get the 24-byte short form.
  fs::path temp = path;
  if (path.filename().native().size() + suffix.size() + reserve <= 255) {
    temp += suffix;
  } else {
    temp.replace_filename("." + random_hex(6) + ".quirlo-tmp");
  }
  return temp;
}

Status write_file_atomic(const fs::path& link_or_path, std::string_view bytes, mode_t new_file_mode,
                         Flush flush) {
  // Renaming over a symbolic link would replace the link; the file it leads to is the target.
  fs::path path = link_or_path;
  struct stat own {};
  // lstat looks at the link itself, where stat would already report its target.
  if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (!ec) path = real;
  }
  // Only an existing regular file passes on its permission bits; otherwise new_file_mode stands.
  struct stat existing {};
  mode_t mode = new_file_mode;
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    mode = existing.st_mode & 07777;

  const fs::path temp = temporary_sibling(path);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return io_error(errno);
  ::fchmod(fd, mode);  // the umask must not narrow an existing file's mode
  // Each later step runs only while written is still ok, so the first error is the one returned.
  // The flush precedes the rename, or a crash could leave the target's name on missing bytes.
  Status written = write_all(fd, bytes);
  if (written.ok() && flush == Flush::to_disk && ::fsync(fd) != 0) written = io_error(errno);
  // close can report a write error that was held back, so its result counts too.
  if (::close(fd) != 0 && written.ok()) written = io_error(errno);
  if (written.ok() && ::rename(temp.c_str(), path.c_str()) != 0) written = io_error(errno);
  if (!written.ok()) {
    ::unlink(temp.c_str());
    return written;
  }
  // The rename is an entry in the folder, which needs its own flush to survive a crash.
  if (flush == Flush::to_disk) sync_folder(path.parent_path());
  return {};
}

Status write_new_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  // Returning before the clean-up below matters: when the name was already taken, that file must
  // not be deleted.
  if (fd < 0) return io_error(errno);
  Status written = write_all(fd, bytes);
  if (::close(fd) != 0 && written.ok()) written = io_error(errno);
  if (!written.ok()) ::unlink(path.c_str());
  return written;
}

Status append_file_synced(const fs::path& path, std::string_view bytes, mode_t new_file_mode) {
  int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, new_file_mode);
  if (fd < 0) return io_error(errno);
  Status written = write_all(fd, bytes);
  // fdatasync also flushes the new file size, which is needed to read the appended bytes back, but
  // may skip the timestamps.
  if (written.ok() && ::fdatasync(fd) != 0) written = io_error(errno);
  if (::close(fd) != 0 && written.ok()) written = io_error(errno);
  return written;
}

Result<std::string> read_file(const fs::path& path, size_t max_bytes, FinalLink link) {
  // Non-blocking, so a FIFO or device cannot hold the open; fstat then turns it away.
  int fd = ::open(path.c_str(),
                  O_RDONLY | O_NONBLOCK | O_CLOEXEC | (link == FinalLink::refuse ? O_NOFOLLOW : 0));
  if (fd < 0) return io_error(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno;
    ::close(fd);
    return S_ISREG(st.st_mode) ? io_error(err)
                               : AppError::io("not a regular file: " + path.string());
  }
  std::string out;
  char buf[65536];
  while (true) {
    // One byte past the limit is enough to tell that the file is too large.
    size_t room = max_bytes - out.size();
    size_t want = room < sizeof buf ? room + 1 : sizeof buf;
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return io_error(err);
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      ::close(fd);
      return AppError::io("file is larger than " + std::to_string(max_bytes) +
                          " bytes: " + path.string());
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Status copy_file_atomic(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return io_error(errno);
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return AppError::io("not a regular file: " + from.string());
  }
  const fs::path temp = temporary_sibling(to);
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return io_error(err);
  }
  Status copied;
  std::string buffer(1 << 20, '\0');
  while (copied.ok()) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) copied = io_error(errno);
    // Leaves on both end of file and error; copied tells which it was.
    if (n <= 0) break;
    copied = write_all(out, std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  ::close(in);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Set after the last write, since writing would move the modification time again. The result is
  // ignored, so a file system that refuses the times does not fail the copy.
  if (copied.ok()) ::futimens(out, times);
  if (copied.ok() && ::fsync(out) != 0) copied = io_error(errno);
  if (::close(out) != 0 && copied.ok()) copied = io_error(errno);
  if (copied.ok() && ::rename(temp.c_str(), to.c_str()) != 0) copied = io_error(errno);
  if (!copied.ok()) {
    ::unlink(temp.c_str());
    return copied;
  }
  sync_folder(to.parent_path());
  return {};
}

bool same_contents(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const auto size = fs::file_size(a, ec);
  // Different sizes settle the answer without reading either file.
  if (ec || fs::file_size(b, ec) != size || ec) return false;
  std::FILE* first = std::fopen(a.c_str(), "rbe");
  std::FILE* second = first ? std::fopen(b.c_str(), "rbe") : nullptr;
  bool same = second != nullptr;
  std::string one(1 << 16, '\0');
  std::string two(1 << 16, '\0');
  while (same) {
    size_t n = std::fread(one.data(), 1, one.size(), first);
    size_t m = std::fread(two.data(), 1, two.size(), second);
    same = n == m && std::memcmp(one.data(), two.data(), n) == 0;
    if (n < one.size()) {
      // A short fread means end of file or a read error. Only when both streams stand at their end
      // were the files compared completely.
      same = same && std::feof(first) && std::feof(second);
      break;
    }
  }
  if (first) std::fclose(first);
  if (second) std::fclose(second);
  return same;
}

// Also false for a dangling link or when a folder on the way cannot be searched.
bool path_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat first {};
  struct stat second {};
  // Inode numbers are unique only within one device, so both must match. Hard links to one file
  // count as the same.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

Status check_private_folder(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return io_error(errno);
  // lstat makes a link fail the folder test. Any group or other bit is refused: 0700 passes, while
  // 0750 leaves 050 under the mask.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return AppError::io(folder.string() + " is not a private folder of this user");
  }
  return {};
}

Result<fs::path> private_temp_folder(const char* temporary_dir) {
  // An unset, empty or relative value falls back to /tmp, giving for example "/tmp/quirlo-1000"
  // for user 1000.
  const bool absolute = temporary_dir != nullptr && temporary_dir[0] == '/';
  fs::path folder =
      fs::path(absolute ? temporary_dir : "/tmp") / ("quirlo-" + std::to_string(::geteuid()));
  // An existing folder is accepted at this point because the check that follows decides on its
  // owner and mode, whoever made it.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return io_error(errno);
  TRY_STATUS(check_private_folder(folder));
  return folder;
}

}  // namespace quirlo
