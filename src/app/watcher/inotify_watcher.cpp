/*
 * Turns inotify events into path callbacks on a reader thread. Adding a folder registers it with
 * the kernel and records, under its descriptor, where it lies and whether all its entries count or
 * only certain names. The reader looks up that record to rebuild the full path and itself adds
 * folders that appear inside a watched tree. Callers and reader share the map under a mutex; the
 * destructor wakes the reader through the eventfd and joins it before closing the descriptors.
 */
#include "app/watcher/inotify_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "app/watcher/watch_filter.h"
#include "util/files.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// IN_ONLYDIR makes the kernel refuse anything but a folder, even if the path changed its kind
// after the caller checked it.
constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::create(Callback callback) {
  // Non-blocking, because the reader drains the queue when it stops: the last read must fail with
  // EAGAIN instead of waiting for another event.
  int events_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (events_fd < 0) return io_error(errno);
  int wake_fd = eventfd(0, EFD_CLOEXEC);
  if (wake_fd < 0) {
    // Saved first, since close may overwrite errno.
    int error = errno;
    close(events_fd);
    return io_error(error);
  }
  return std::unique_ptr<InotifyWatcher>(
      new InotifyWatcher(events_fd, wake_fd, std::move(callback)));
}

InotifyWatcher::InotifyWatcher(int events_fd, int wake_fd, Callback callback)
    : events_fd_(events_fd), wake_fd_(wake_fd), callback_(std::move(callback)) {
  // Started in the body, when every other member is ready, because the thread uses them at once.
  try {
    reader_ = std::thread([this] { read_events(); });
  } catch (const std::system_error&) {
    std::abort();  // a watcher without its reader would report nothing
  }
}

InotifyWatcher::~InotifyWatcher() {
  uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) std::abort();
  reader_.join();
  close(events_fd_);
  close(wake_fd_);
}

bool InotifyWatcher::watch_folder(const fs::path& folder, bool whole, const std::string& name) {
  int descriptor = inotify_add_watch(events_fd_, folder.c_str(), kWatchMask);
  if (descriptor < 0) return false;
  std::lock_guard lock(mutex_);
  // One folder reached twice (as a tree and as a file's folder) shares one descriptor.
  auto [entry, added] = watches_.try_emplace(descriptor, Watched{folder, whole, {}});
  // Only ever widens: asking for a single file in a folder already watched as a tree does not
  // narrow it.
  entry->second.whole = entry->second.whole || whole;
  if (!name.empty()) entry->second.names.insert(name);
  return true;
}

void InotifyWatcher::watch_tree(const fs::path& folder) {
  // Watched before it is listed, so a subfolder created meanwhile is either found by the walk or
  // reported as an event.
  if (!watch_folder(folder, true, {})) return;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                        error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    // is_directory follows links, hence the second test: the walk does not enter linked folders,
    // so they are not watched either.
    if (!walk->is_directory(error) || walk->is_symlink(error)) continue;
    if (is_ignored_directory_name(walk->path().filename().native())) {
      walk.disable_recursion_pending();
      continue;
    }
    watch_folder(walk->path(), true, {});
  }
}

void InotifyWatcher::watch_file(const fs::path& file) {
  fs::path folder = file.parent_path();
  watch_folder(folder.empty() ? fs::path(".") : folder, false, file.filename().native());
}

void InotifyWatcher::read_events() {
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd waits[2] = {{events_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  while (true) {
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[1].revents != 0) {
      // Changes made before the stop still count: what the service has queued is read first.
      while (read_queued(buffer, sizeof buffer)) {
      }
      return;
    }
    read_queued(buffer, sizeof buffer);
  }
}

bool InotifyWatcher::read_queued(char* buffer, size_t size) {
  ssize_t length = read(events_fd_, buffer, size);
  if (length <= 0) return false;  // EAGAIN or EINTR
  // Records vary in length: a fixed header, then `len` bytes of zero-padded name. A 16-byte header
  // with a 16-byte name field moves on by 32. Without a name `len` is 0, and the event concerns
  // the watched folder itself.
  for (char* at = buffer; at < buffer + length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(at);
    handle_event(event->wd, event->mask, event->len > 0 ? std::string(event->name) : "");
    at += sizeof(inotify_event) + event->len;
  }
  return true;
}

void InotifyWatcher::handle_event(int descriptor, uint32_t mask, const std::string& name) {
  if (mask & IN_Q_OVERFLOW) return;  // the service's error notice; the lost events stay lost
  fs::path path;
  bool new_folder = false;
  {
    std::lock_guard lock(mutex_);
    auto found = watches_.find(descriptor);
    if (found == watches_.end()) return;
    if (mask & IN_IGNORED) {  // the folder is gone or no longer watched
      watches_.erase(found);
      return;
    }
    const Watched& watched = found->second;
    if (name.empty()) {
      if (!watched.whole) return;  // the folder itself changed; only its files were asked for
      path = watched.folder;
    } else {
      if (!watched.whole && !watched.names.contains(name)) return;
      path = watched.folder / name;
      new_folder = watched.whole && (mask & IN_ISDIR) && (mask & (IN_CREATE | IN_MOVED_TO));
    }
  }
  // Runs after the lock is released, because watch_tree takes the same mutex.
  if (new_folder && !is_ignored_directory_name(name)) watch_tree(path);
  // Runs on the reader thread, so the callback must not destroy this watcher: the destructor would
  // join the thread it is running on.
  callback_(path);
}

}  // namespace quirlo
