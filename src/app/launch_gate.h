// Start-up work that can wait: the mirror's check of its folder, the search index's catch-up, the
// leftover sweep and the launch backup's copy. On a large workspace they take as much CPU as the
// page list the window is waiting for, so they begin once that list has been answered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quirlo {

// Shared state object (no key). Opened by the first `list_pages` answer, or by the longest wait
// when no interface asks (a server nobody has opened yet).
class LaunchGate {
 public:
  static constexpr std::chrono::seconds kLongestWait{5};

  explicit LaunchGate(std::chrono::milliseconds longest_wait = kLongestWait);

  void open();
  // Returns once the gate is open or the longest wait since construction has passed.
  void wait();

 private:
  const std::chrono::steady_clock::time_point deadline_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace quirlo
