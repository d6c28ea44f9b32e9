/*
 * Drives the pool with jobs that block on a gate, so thread counts can be compared while a known
 * number of jobs is running. Gate jobs count themselves in, wait for open() and count themselves
 * out, while the test waits on the same condition variable for the counts it expects. Growth,
 * reuse, expiry and shutdown are covered.
 */
#include "dispatch/blocking_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/eventually.h"

namespace quirlo {
namespace {

using namespace std::chrono_literals;

// Jobs that wait until the test opens the gate, counting how many run at once.
class Gate {
 public:
  // The job keeps a pointer to the gate, so the gate must be declared before the pool: the pool is
  // then destroyed first, and its destructor finishes the jobs.
  std::function<void()> job() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++running_;
      most_at_once_ = std::max(most_at_once_, running_);
      changed_.notify_all();
      // The gate stays open once opened, so jobs that start later pass straight through.
      changed_.wait(lock, [this] { return open_; });
      --running_;
      ++finished_;
      changed_.notify_all();
    };
  }

  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  // Waits (bounded) until `done` holds; returns whether it did.
  bool wait_until(const std::function<bool(int running, int finished)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, testing::kHangGuard, [&] { return done(running_, finished_); });
  }

  int most_at_once() {
    std::lock_guard lock(mutex_);
    return most_at_once_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int running_ = 0;
  int finished_ = 0;
  int most_at_once_ = 0;
};

using testing::eventually;

TEST(BlockingPool, GrowsOnDemandUpToItsBound) {
  Gate gate;
  BlockingPool pool(3);
  for (int i = 0; i < 10; ++i) pool.spawn(gate.job());
  ASSERT_TRUE(gate.wait_until([](int running, int) { return running == 3; }));
  // Threads start only inside spawn: once every spawn has returned, the count is final.
  EXPECT_EQ(pool.thread_count(), 3u);
  EXPECT_EQ(gate.most_at_once(), 3);
  gate.open();
  ASSERT_TRUE(gate.wait_until([](int, int finished) { return finished == 10; }));
  // Seven jobs were still queued when the gate opened; the same three threads must have taken
  // them.
  EXPECT_EQ(gate.most_at_once(), 3);
}

TEST(BlockingPool, IdleThreadsTakeJobsBeforeNewOnesStart) {
  BlockingPool pool(8, 10s);
  for (int i = 0; i < 5; ++i) {
    std::atomic<bool> done = false;
    pool.spawn([&] { done = true; });
    // The job writes to a variable of this loop pass, so it has to finish before the pass ends.
    ASSERT_TRUE(eventually([&] { return done.load(); }));
    // The thread has reached its idle wait before the next job arrives.
    ASSERT_TRUE(eventually([&] { return pool.idle_count() == 1; }));
  }
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(BlockingPool, IdleThreadsEnd) {
  Gate gate;
  BlockingPool pool(4, 50ms);
  for (int i = 0; i < 4; ++i) pool.spawn(gate.job());
  ASSERT_TRUE(gate.wait_until([](int running, int) { return running == 4; }));
  EXPECT_EQ(pool.thread_count(), 4u);
  gate.open();
  ASSERT_TRUE(eventually([&] { return pool.thread_count() == 0; }));

  std::atomic<bool> ran = false;
  // With no thread left, this spawn must start a new one.
  pool.spawn([&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(BlockingPool, ShutdownRunsQueuedJobs) {
  std::atomic<int> ran = 0;
  {
    // The inner scope destroys the pool before ran is read; one thread leaves most jobs queued by
    // then.
    BlockingPool pool(1);
    for (int i = 0; i < 20; ++i) {
      pool.spawn([&] {
        std::this_thread::sleep_for(1ms);
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran.load(), 20);
}

}  // namespace
}  // namespace quirlo
