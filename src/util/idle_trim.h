// Freed heap memory stays with the process: each thread's allocator arena keeps it for reuse, and
// the holes between live blocks never shrink on their own. After a burst of work it is handed back
// to the system once the process has been quiet for a moment, so an idle process stays small.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace quirlo {

// Runs `release` once per burst of activity, `quiet` after the burst's last note, or at once
// when asked (then with `at_once` true). Its thread starts with the first note.
class IdleTrim {
 public:
  using Clock = std::chrono::steady_clock;
  // `now` measures the quiet: a test passes a clock it moves itself, so a stall of the machine
  // never ends a burst early.
  using Release = std::function<void(bool at_once)>;
  IdleTrim(std::chrono::milliseconds quiet, Release release,
           std::function<Clock::time_point()> now = Clock::now);
  // Waits for a release under way; a pending one is dropped.
  ~IdleTrim();
  IdleTrim(const IdleTrim&) = delete;
  IdleTrim& operator=(const IdleTrim&) = delete;

  // Cheap: a lock and a clock read. Call it after each piece of work.
  void note_activity();
  // After long work whose end freed much: releases at once, on its own thread, without waiting
  // for the quiet. Later notes still bring their release after the quiet as before.
  void release_now();

 private:
  void start_locked();
  void run();

  const std::chrono::milliseconds quiet_;
  const Release release_;
  const std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Clock::time_point last_{};
  bool pending_ = false;
  bool at_once_ = false;
  bool stopping_ = false;
  bool started_ = false;
  std::thread thread_;
};

// To call first in main, before any thread starts. One heap for every thread: the idle trim gives
// back the free end of the main heap only (the allocator's trim leaves every other heap's end in
// place), so what a connection's or a job's thread freed in a heap of its own stayed with the
// process for good (at 50,000 pages, settled after a 10,000-block page's exchanges, 43 MB with a
// second heap, 23 MB with one). docs/performance.md gives the CPU beside the allocator as it comes.
void use_one_heap();

// To call beside use_one_heap: the heap's free end goes back in the idle trim only. The
// allocator's own trim threshold (128 KiB) rises only once a large mapped block is freed, which an
// import of a folder of small notes never does: every block it inserted shrank the heap and grew
// it again, each shrink stopping every core to drop its address translations (7x the CPU of the
// same files zipped).
void keep_heap_end_until_idle();

// The system's large page: 2 MiB on x86-64.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// For a large buffer about to be written in full: its memory comes in 2 MiB pages where the system
// allows it (only whole such pages inside the buffer). On a virtual machine each fresh 4 KiB page
// costs a fault of tens of microseconds: 15 MB written page by page took about 100 ms of CPU,
// against a few ms in large pages.
void prefer_huge_pages(void* start, std::size_t size);

// After work that may have freed much memory (commands, background jobs): the process's own
// instance, which returns free heap memory to the system two seconds after the last note, all but
// 12 MB of it. Taken again page by page, memory given back cost the first large command after a
// pause several times its CPU (the open of a 10,000-block page, the page list of 10,000 pages);
// what those take stays resident, more goes back.
void note_memory_activity();

// At the end of the launch's full mirror, which frees tens of MB as it ends (at 50,000 pages its
// last step holds about 20 MB): the process's instance returns all of it now, not two seconds
// later, so an idle process is small from the work's end on.
void release_memory_now();

}  // namespace quirlo
