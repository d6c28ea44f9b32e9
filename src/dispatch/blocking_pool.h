// Threads for blocking work: asynchronous commands and background jobs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quirlo {

// Starts a thread when a job arrives and none is idle, up to a bound; beyond it jobs wait in
// order. A thread idle for the keep-alive time ends. Jobs run in the order they were queued.
class BlockingPool {
 public:
  static constexpr size_t kMaxThreads = 512;
  static constexpr std::chrono::milliseconds kKeepAlive{10000};

  explicit BlockingPool(size_t max_threads = kMaxThreads,
                        std::chrono::milliseconds keep_alive = kKeepAlive);
  // Runs every queued job, then joins the threads.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues the job and returns at once. A job must not let an exception escape.
  void spawn(std::function<void()> job);

  size_t thread_count() const;
  // Threads waiting for a job.
  size_t idle_count() const;

 private:
  void work();
  // Joins threads that ended while idle; called without the lock held.
  void join_ended();

  const size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_ended_;
  std::deque<std::function<void()>> jobs_;
  std::unordered_map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> ended_;  // finished threads waiting to be joined
  size_t idle_ = 0;                 // waiting threads not yet promised a job
  size_t wakeups_ = 0;              // jobs promised to waiting threads
  bool stopping_ = false;
};

}  // namespace quirlo
