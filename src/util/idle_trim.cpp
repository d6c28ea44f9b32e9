#include "util/idle_trim.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace quirlo {

IdleTrim::IdleTrim(std::chrono::milliseconds quiet, Release release,
                   std::function<Clock::time_point()> now)
    : quiet_(quiet), release_(std::move(release)), now_(std::move(now)) {}

IdleTrim::~IdleTrim() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void IdleTrim::note_activity() {
  std::lock_guard lock(mutex_);
  last_ = now_();
  start_locked();
  if (!pending_) {
    pending_ = true;
    wake_.notify_all();
  }
}

void IdleTrim::release_now() {
  std::lock_guard lock(mutex_);
  start_locked();
  pending_ = true;
  at_once_ = true;
  wake_.notify_all();
}

void IdleTrim::start_locked() {
  if (!started_) {
    started_ = true;
    thread_ = std::thread(&IdleTrim::run, this);
  }
}

void IdleTrim::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!pending_) {
      wake_.wait(lock, [this] { return pending_ || stopping_; });
      continue;
    }
    // Later notes move the deadline on; the wait ends only after a full quiet period. It waits
    // for the time left by `now_`, which need not be the clock the wait itself runs on.
    const Clock::duration left = last_ + quiet_ - now_();
    if (!at_once_ && left > Clock::duration::zero()) {
      wake_.wait_for(lock, left, [this] { return stopping_ || at_once_; });
      continue;
    }
    const bool at_once = at_once_;
    pending_ = false;
    at_once_ = false;
    lock.unlock();
    release_(at_once);
    lock.lock();
  }
}

void use_one_heap() { ::mallopt(M_ARENA_MAX, 1); }

void keep_heap_end_until_idle() {
  // Above what the quiet trim keeps, so that only the quiet trim gives back; the heap grows by a
  // megabyte at a time. Fixed thresholds no longer rise, so blocks up to 32 MiB stay in the heap
  // as they did once the allocator's own threshold had risen: mapped apart from 128 KiB on, a
  // save after a pause faulted in 3,300 pages instead of 1,000.
  ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
  ::mallopt(M_TOP_PAD, 1 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

void prefer_huge_pages(void* start, std::size_t size) {
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t begin = (first + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t end = (first + size) & ~(kHugePageBytes - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

namespace {

// Free heap memory the quiet trim leaves resident (see note_memory_activity).
constexpr size_t kKeptFree = size_t{12} << 20;

// Resident memory the allocator holds free in its heap, which every thread shares (use_one_heap):
// the heap's resident pages less what is allocated in it. Unknown reads as more than is kept.
size_t free_resident_heap_bytes() {
  const struct mallinfo2 heap = ::mallinfo2();
  const auto page = static_cast<size_t>(::getpagesize());
  char* const end = static_cast<char*>(::sbrk(0));
  char* start = end - heap.arena;
  start -= reinterpret_cast<std::uintptr_t>(start) % page;
  const auto length = static_cast<size_t>(end - start);
  std::vector<unsigned char> resident((length + page - 1) / page);
  if (::mincore(start, length, resident.data()) != 0) return std::numeric_limits<size_t>::max();
  const size_t bytes = page * static_cast<size_t>(std::count_if(
                                  resident.begin(), resident.end(),
                                  [](unsigned char flags) { return (flags & 1) != 0; }));
  return bytes > heap.uordblks ? bytes - heap.uordblks : 0;
}

void give_back_free_memory(bool all) {
  if (all) {
    ::malloc_trim(0);
    return;
  }
  // The trim also gives back the free pages between live blocks, whatever it keeps at the top.
  if (free_resident_heap_bytes() > kKeptFree) ::malloc_trim(kKeptFree);
}

IdleTrim& process_trim() {
  // Never destroyed: threads may still note work while the process ends.
  static IdleTrim* trim = new IdleTrim(std::chrono::seconds(2), give_back_free_memory);
  return *trim;
}

}  // namespace

void note_memory_activity() { process_trim().note_activity(); }

void release_memory_now() { process_trim().release_now(); }

}  // namespace quirlo
