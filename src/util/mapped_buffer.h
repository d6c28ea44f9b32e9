// Scratch bytes for one large piece of work (a sort of tens of thousands of rows), mapped apart
// from the heap in 2 MiB pages where the system allows: written once, they fault in a page per
// 2 MiB rather than per 4 KiB, and they go back to the system when dropped instead of staying as
// free heap memory until the idle trim, which the next large command would fault in again.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace quirlo {

class MappedBuffer {
 public:
  // Room for `capacity` bytes up front; more is mapped as it is needed, without a copy.
  explicit MappedBuffer(std::size_t capacity);
  ~MappedBuffer();
  MappedBuffer(const MappedBuffer&) = delete;
  MappedBuffer& operator=(const MappedBuffer&) = delete;

  // `bytes` more at the end, unwritten; throws std::bad_alloc when the system has no room. The
  // start moves when the mapping grows: keep offsets, not pointers, across calls.
  char* extend(std::size_t bytes);
  char* data() const { return start_; }
  std::size_t size() const { return size_; }

 private:
  void map_at_least(std::size_t bytes);

  char* start_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
};

// The memory of one large array (a request's bytes, a save's items, a page's blocks), mapped apart
// from the heap from 256 KiB on, its whole 2 MiB pieces in large pages; a smaller one comes from
// the heap. Freed, a large one goes straight back to the system. Taken from the heap, a large array
// after an idle trim faulted in page by page what the trim had given back, and left a hole that the
// next trim gave back again. A mapping holds no more than the array's bytes rounded up to whole
// small pages, as the heap's own mapping of it would.
void* allocate_large_array(std::size_t bytes, std::size_t alignment);
void free_large_array(void* start, std::size_t bytes, std::size_t alignment) noexcept;

// Under AddressSanitizer large arrays come from the heap like any other, so that a write past an
// array's end or into a freed one is reported: a mapping of its own has neither red zones nor
// quarantine.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kLargeArraysOnHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kLargeArraysOnHeap = true;
#else
inline constexpr bool kLargeArraysOnHeap = false;
#endif
#else
inline constexpr bool kLargeArraysOnHeap = false;
#endif

template <typename T>
struct LargeArrayAllocator {
  using value_type = T;
  LargeArrayAllocator() = default;
  template <typename U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    if constexpr (kLargeArraysOnHeap) {
      return std::allocator<T>().allocate(count);
    } else {
      return static_cast<T*>(allocate_large_array(count * sizeof(T), alignof(T)));
    }
  }
  void deallocate(T* start, std::size_t count) noexcept {
    if constexpr (kLargeArraysOnHeap) {
      std::allocator<T>().deallocate(start, count);
    } else {
      free_large_array(start, count * sizeof(T), alignof(T));
    }
  }
  friend bool operator==(LargeArrayAllocator, LargeArrayAllocator) { return true; }
};

template <typename T>
using LargeVector = std::vector<T, LargeArrayAllocator<T>>;

}  // namespace quirlo
