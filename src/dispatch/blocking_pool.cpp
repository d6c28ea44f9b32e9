#include "dispatch/blocking_pool.h"

#include <algorithm>
#include <system_error>

#include "util/idle_trim.h"

namespace quirlo {

BlockingPool::BlockingPool(size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(std::clamp<size_t>(max_threads, 1, kMaxThreads)), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_ended_.wait(lock, [this] { return threads_.empty(); });
  std::vector<std::thread> ended = std::move(ended_);
  lock.unlock();
  for (std::thread& thread : ended) thread.join();
}

void BlockingPool::spawn(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ > 0) {
      // Promise the job to one waiting thread, so the next spawn does not count on it too.
      --idle_;
      ++wakeups_;
      wake_.notify_one();
    } else if (threads_.size() < max_threads_) {
      try {
        std::thread thread(&BlockingPool::work, this);
        std::thread::id id = thread.get_id();
        threads_.emplace(id, std::move(thread));
      } catch (const std::system_error&) {
        // No thread now: the job stays queued for a running thread or the next start.
      }
    }
  }
  join_ended();
}

size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

size_t BlockingPool::idle_count() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    while (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // release what the job holds before taking the lock again
      note_memory_activity();
      lock.lock();
    }
    if (stopping_) break;
    ++idle_;
    wake_.wait_for(lock, keep_alive_, [this] { return wakeups_ > 0 || stopping_; });
    if (wakeups_ > 0) {
      --wakeups_;  // the spawner already took this thread off the idle count
      continue;
    }
    --idle_;
    if (stopping_ || !jobs_.empty()) continue;
    break;  // idle for the whole keep-alive
  }
  auto self = threads_.extract(std::this_thread::get_id());
  ended_.push_back(std::move(self.mapped()));
  if (threads_.empty()) all_ended_.notify_all();
}

void BlockingPool::join_ended() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
  }
  for (std::thread& thread : ended) thread.join();
}

}  // namespace quirlo
