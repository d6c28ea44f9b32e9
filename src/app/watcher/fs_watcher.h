// Watches the folders and files the page shows and tells it, after a quiet moment, which paths
// changed: the event "quirlo://fs-changed" and a knowledge-base update for the same paths.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dispatch/dispatcher.h"
#include "shell/shell.h"
#include "util/error.h"

namespace quirlo {

// Receives each gathered batch: distinct paths in ascending byte order.
using ChangeListener = std::function<void(const std::vector<std::string>& paths)>;

class ActiveWatch;

// How long a batch waits for more changed paths.
inline constexpr std::chrono::milliseconds kQuietPeriod{300};

// Shared state: the one current watcher. Every set_watched_paths replaces it.
class FsWatcher {
 public:
  // `quiet`: how long a batch waits for more paths (tests on a busy machine give a longer one).
  explicit FsWatcher(ChangeListener listener, std::chrono::milliseconds quiet = kQuietPeriod);
  ~FsWatcher();
  FsWatcher(const FsWatcher&) = delete;
  FsWatcher& operator=(const FsWatcher&) = delete;

  // Folders are watched with everything below them, files alone; entries that do not exist or
  // are of the other kind are skipped. Two empty lists stop watching. Of overlapping calls, the
  // newest wins.
  Status set_watched_paths(const std::vector<std::string>& dirs,
                           const std::vector<std::string>& files);

 private:
  ChangeListener listener_;
  std::chrono::milliseconds quiet_;
  std::atomic<uint64_t> generation_{0};
  std::mutex slot_mutex_;  // held only to take or store the watcher
  std::unique_ptr<ActiveWatch> current_;
};

inline constexpr const char* kFsChangedEvent = "quirlo://fs-changed";

// Sends each batch to every window as kFsChangedEvent, then hands it to reindex_paths (the
// knowledge base's update of those files). Both must outlive every watcher.
ChangeListener announce_changes(Shell& shell,
                                std::function<void(std::vector<std::string>)> reindex_paths);

// set_watched_paths.
Status register_watcher_commands(Dispatcher& dispatcher, std::shared_ptr<FsWatcher> watcher);

}  // namespace quirlo
