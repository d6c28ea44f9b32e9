// The file-event service on Linux: inotify, with folder trees watched one folder at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include "util/error.h"

namespace quirlo {

// Reports the path of every creation, modification (renames and metadata included) and
// removal below what it watches, on a reader thread of its own. Queue overflows and other
// kinds of events are dropped. Destroying it stops the reader before returning.
class InotifyWatcher {
 public:
  using Callback = std::function<void(const std::filesystem::path& path)>;

  static Result<std::unique_ptr<InotifyWatcher>> create(Callback callback);
  ~InotifyWatcher();
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  // The folder and every folder below it, including ones created later. Folders with ignored
  // names are left out: nothing below them would be reported. Failures are skipped.
  void watch_tree(const std::filesystem::path& folder);
  // One file, through its folder, so that a save that replaces the file keeps being seen.
  void watch_file(const std::filesystem::path& file);

 private:
  struct Watched {
    std::filesystem::path folder;
    bool whole = false;           // every entry counts (a tree), else only `names`
    std::set<std::string> names;  // single files watched in this folder
  };

  InotifyWatcher(int events_fd, int wake_fd, Callback callback);
  // Adds or widens the watch of one folder; false when it cannot be watched.
  bool watch_folder(const std::filesystem::path& folder, bool whole, const std::string& name);
  void read_events();
  // Reads and handles what one read brings; false when nothing was queued.
  bool read_queued(char* buffer, size_t size);
  void handle_event(int descriptor, uint32_t mask, const std::string& name);

  const int events_fd_;
  const int wake_fd_;  // written once to stop the reader
  Callback callback_;
  std::mutex mutex_;  // guards watches_: the command adds, the reader adds and removes
  std::unordered_map<int, Watched> watches_;
  std::thread reader_;
};

}  // namespace quirlo
