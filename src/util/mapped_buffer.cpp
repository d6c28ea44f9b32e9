#include "util/mapped_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "util/idle_trim.h"

namespace quirlo {
namespace {

// Small buffers stay in small pages: a large one is 2 MiB of zeroes for a few rows. From an eighth
// of a large page on, one large page costs less than the small pages' faults (64 of them, tens of
// microseconds each on a virtual machine), and the memory goes back as soon as it is freed. Arrays
// are mapped apart from the same size on.
bool is_large(std::size_t bytes) { return bytes >= kHugePageBytes / 8; }

std::size_t page_bytes() { return static_cast<std::size_t>(::getpagesize()); }

std::size_t round_up(std::size_t bytes, std::size_t page) {
  return std::max(page, (bytes + page - 1) / page * page);
}

std::size_t whole_pages(std::size_t bytes) {
  return round_up(bytes, is_large(bytes) ? kHugePageBytes : page_bytes());
}

// An array maps only the small pages it needs; its whole 2 MiB pieces come in large pages. Rounded
// up to a large page, 32 arrays of 256 KiB held 64 MiB where the heap holds 8.
bool maps_array(std::size_t bytes, std::size_t alignment) {
  return is_large(bytes) && alignment <= page_bytes();
}

void* heap_array(std::size_t bytes, std::size_t alignment) {
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes);
  return ::operator new (bytes, std::align_val_t{alignment});
}

// A large first mapping starts on a 2 MiB boundary, so every one of its large pages is whole; a
// grown one stays where the system moves it.
char* map_aligned(std::size_t length) {
  const std::size_t slack = length >= kHugePageBytes ? kHugePageBytes : 0;
  void* mapped =
      ::mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* first = static_cast<char*>(mapped);
  if (slack == 0) return first;
  const std::size_t head =
      (kHugePageBytes - reinterpret_cast<std::uintptr_t>(first) % kHugePageBytes) % kHugePageBytes;
  if (head > 0) ::munmap(first, head);
  ::munmap(first + head + length, kHugePageBytes - head);
  return first + head;
}

}  // namespace

void* allocate_large_array(std::size_t bytes, std::size_t alignment) {
  if (!maps_array(bytes, alignment)) return heap_array(bytes, alignment);
  const std::size_t length = round_up(bytes, page_bytes());
  char* start = map_aligned(length);
  prefer_huge_pages(start, length);
  return start;
}

void free_large_array(void* start, std::size_t bytes, std::size_t alignment) noexcept {
  // Clang before 19 declares the sized forms only with -fsized-deallocation.
  if (maps_array(bytes, alignment)) {
    ::munmap(start, round_up(bytes, page_bytes()));
  } else if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
#ifdef __cpp_sized_deallocation
    ::operator delete(start, bytes);
#else
    ::operator delete(start);
#endif
  } else {
#ifdef __cpp_sized_deallocation
    ::operator delete (start, bytes, std::align_val_t{alignment});
#else
    ::operator delete (start, std::align_val_t{alignment});
#endif
  }
}

MappedBuffer::MappedBuffer(std::size_t capacity) {
  if (capacity > 0) map_at_least(capacity);
}

MappedBuffer::~MappedBuffer() {
  if (start_ != nullptr) ::munmap(start_, mapped_);
}

char* MappedBuffer::extend(std::size_t bytes) {
  if (bytes > mapped_ - size_) map_at_least(std::max(size_ + bytes, mapped_ * 2));
  char* end = start_ + size_;
  size_ += bytes;
  return end;
}

void MappedBuffer::map_at_least(std::size_t bytes) {
  const std::size_t length = whole_pages(bytes);
  if (start_ == nullptr) {
    start_ = map_aligned(length);
  } else {
    void* moved = ::mremap(start_, mapped_, length, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    start_ = static_cast<char*>(moved);
  }
  mapped_ = length;
  prefer_huge_pages(start_, mapped_);
}

}  // namespace quirlo
