// Scratch bytes for one large piece of work (a sort of tens of thousands of rows), mapped apart
// from the heap in 2 MiB pages where the system allows: written once, they fault in a page per
// 2 MiB rather than per 4 KiB, and they go back to the system when dropped instead of staying as
// free heap memory until the idle trim, which the next large command would fault in again.
#pragma once

#include <cstddef>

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

}  // namespace quirlo
