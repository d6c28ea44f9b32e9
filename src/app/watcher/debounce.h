// Gathers changed paths until a quiet moment, then hands them on as one batch.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/watcher/fs_watcher.h"

namespace quirlo {

// A batch closes early once it holds more than this many distinct paths.
inline constexpr size_t kMaxBatchPaths = 500;

// Unbounded, many senders, one receiver. Paths sent after close are dropped.
class PathChannel {
 public:
  void send(std::string path);
  void close();
  // The next path; nullopt once the channel is closed and empty.
  std::optional<std::string> receive();
  // The same, or nullopt when the deadline passes first.
  std::optional<std::string> receive_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::optional<std::string> take_first();  // with the lock held

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> paths_;
  bool closed_ = false;
};

// A detached thread with a 2 MiB stack that turns the channel's paths into batches for the
// listener (a batch closes after `quiet` without a new path) and ends once the channel is closed
// and its last batch delivered.
void start_debounce_thread(std::shared_ptr<PathChannel> channel, ChangeListener listener,
                           std::chrono::milliseconds quiet);

}  // namespace quirlo
