/*
 * Collects tasks under a lock and runs them in batches from a single GLib source. The first post
 * after a batch is taken adds that source, which holds its own reference and so keeps the queue
 * alive. Tasks run unlocked, so they may post or close; what they post waits for the next batch.
 */
#include "shell/gtk/main_queue.h"

#include <glib.h>

namespace quirlo {

void MainQueue::post(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!open_) {
    lock.unlock();
    task = nullptr;  // dropped outside the lock: its captures may post again
    return;
  }
  tasks_.push_back(std::move(task));
  if (scheduled_) return;
  scheduled_ = true;
  auto* self = new std::shared_ptr<MainQueue>(shared_from_this());
  g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::dispatch, self,
                  [](void* data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
}

void MainQueue::close() {
  // Declared outside the locked block, so the dropped tasks are destroyed after the lock is
  // released.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    dropped.swap(tasks_);
  }
}

int MainQueue::dispatch(void* data) {
  MainQueue& queue = **static_cast<std::shared_ptr<MainQueue>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(queue.mutex_);
    queue.scheduled_ = false;
    batch.swap(queue.tasks_);
  }
  for (auto& task : batch) {
    {
      std::lock_guard<std::mutex> lock(queue.mutex_);
      if (!queue.open_) return G_SOURCE_REMOVE;  // closed by an earlier task: drop the rest
    }
    task();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace quirlo
