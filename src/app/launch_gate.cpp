/*
 * Blocks callers of wait() until open() is called or a deadline fixed at construction passes,
 * whichever comes first.
 */
#include "app/launch_gate.h"

namespace quirlo {

LaunchGate::LaunchGate(std::chrono::milliseconds longest_wait)
    : deadline_(std::chrono::steady_clock::now() + longest_wait) {}

void LaunchGate::open() {
  {
    std::lock_guard lock(mutex_);
    if (open_) return;
    open_ = true;
  }
  opened_.notify_all();
}

void LaunchGate::wait() {
  std::unique_lock lock(mutex_);
  // The predicate lets a wait that starts after open() return at once, and keeps spurious wake-ups
  // from ending one early.
  opened_.wait_until(lock, deadline_, [this] { return open_; });
}

}  // namespace quirlo
