// Work handed to the GTK main loop from any thread, run in order as idle work. Once closed (the
// loop has ended), queued and later tasks are dropped without running, so whoever waits on one
// learns it will never run.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quirlo {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  void post(std::function<void()> task);
  // Called on the main thread.
  void close();

 private:
  static int dispatch(void* data);

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool open_ = true;
  bool scheduled_ = false;
};

}  // namespace quirlo
