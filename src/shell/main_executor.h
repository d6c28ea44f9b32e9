// A thread that plays the part of the desktop's main thread: tasks run one at a time, in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quirlo {

class MainExecutor {
 public:
  MainExecutor();
  ~MainExecutor();
  MainExecutor(const MainExecutor&) = delete;
  MainExecutor& operator=(const MainExecutor&) = delete;

  void post(std::function<void()> task);
  // Called on the executor's own thread: runs queued tasks there until `done` holds (checked
  // after each task and after wake()) or the executor stops, as a modal dialog's nested loop
  // keeps a desktop's main thread answering.
  void run_until(const std::function<bool()>& done);
  // Makes run_until look at its condition again.
  void wake();
  bool on_main_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quirlo
