/*
 * Queues closures from other threads and runs them one at a time on an owned thread, outside the
 * lock, so a task may itself post or nest run_until. Destruction drains the queue before joining.
 */
#include "shell/main_executor.h"

namespace quirlo {

MainExecutor::MainExecutor() : thread_([this] { loop(); }) {}

MainExecutor::~MainExecutor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void MainExecutor::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void MainExecutor::run_until(const std::function<bool()>& done) {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // `done` runs with mutex_ held, so it must not call post or wake.
      wake_.wait(lock, [&] { return stopping_ || !tasks_.empty() || done(); });
      if (done() || tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

// Locking after the caller's change keeps a waiter from testing the old condition, then sleeping
// through the notify.
void MainExecutor::wake() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  wake_.notify_all();
}

void MainExecutor::loop() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace quirlo
