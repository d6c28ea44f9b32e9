/*
 * Turns a stream of single paths into sorted batches without duplicates, on a detached thread. A
 * sender pushes paths into a PathChannel; the debounce loop blocks for a first path, collects more
 * until the channel stays quiet or the batch is full, then calls the listener on its own thread
 * with no channel lock held. Closing the channel is what ends the loop, and paths queued before
 * the close are still delivered.
 */
#include "app/watcher/debounce.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace quirlo {
namespace {

constexpr size_t kDebounceStackBytes = static_cast<size_t>(2) << 20;

struct DebounceWork {
  std::shared_ptr<PathChannel> channel;
  ChangeListener listener;
  std::chrono::milliseconds quiet;
};

void debounce(PathChannel& channel, const ChangeListener& listener,
              std::chrono::milliseconds quiet) {
  while (std::optional<std::string> first = channel.receive()) {
    std::set<std::string> batch{std::move(*first)};
    // Checked before each wait, so a batch of 500 paths takes one more and closes at 501. A
    // repeated path does not count towards the limit, yet it restarts the quiet period like a new
    // one.
    while (batch.size() <= kMaxBatchPaths) {
      auto deadline = std::chrono::steady_clock::now() + quiet;
      std::optional<std::string> next = channel.receive_until(deadline);
      // Either the quiet period passed or the channel is closed and drained. Both deliver the
      // batch; after a close, the outer receive then ends the loop.
      if (!next) break;
      batch.insert(std::move(*next));
    }
    listener(std::vector<std::string>(batch.begin(), batch.end()));
  }
}

void* run_debounce(void* argument) {
  // Takes back the ownership that start_debounce_thread released, so the work is freed when the
  // loop ends.
  std::unique_ptr<DebounceWork> work(static_cast<DebounceWork*>(argument));
  debounce(*work->channel, work->listener, work->quiet);
  return nullptr;
}

}  // namespace

void PathChannel::send(std::string path) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    paths_.push_back(std::move(path));
  }
  arrived_.notify_one();
}

void PathChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  arrived_.notify_all();
}

std::optional<std::string> PathChannel::receive() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [this] { return !paths_.empty() || closed_; });
  return take_first();
}

std::optional<std::string> PathChannel::receive_until(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  arrived_.wait_until(lock, deadline, [this] { return !paths_.empty() || closed_; });
  return take_first();
}

std::optional<std::string> PathChannel::take_first() {
  // Looks at the queue before anything else: a queued path wins over a close or a passed deadline,
  // which lets a closed channel drain.
  if (paths_.empty()) return std::nullopt;
  std::string path = std::move(paths_.front());
  paths_.pop_front();
  return path;
}

void start_debounce_thread(std::shared_ptr<PathChannel> channel, ChangeListener listener,
                           std::chrono::milliseconds quiet) {
  auto work =
      std::make_unique<DebounceWork>(DebounceWork{std::move(channel), std::move(listener), quiet});
  pthread_attr_t attributes;
  pthread_t thread;
  // Without its thread a watcher would swallow every change; that is a broken invariant.
  if (pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setstacksize(&attributes, kDebounceStackBytes) != 0 ||
      pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) != 0 ||
      pthread_create(&thread, &attributes, run_debounce, work.get()) != 0) {
    std::fprintf(stderr, "[Quirlo] cannot start the file watcher's debounce thread\n");
    std::abort();
  }
  pthread_attr_destroy(&attributes);
  (void)work.release();  // the thread owns it now
}

}  // namespace quirlo
