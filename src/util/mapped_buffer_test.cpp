#include "util/mapped_buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "util/idle_trim.h"

namespace quirlo {
namespace {

// What was written stays as the buffer grows past its first room, from small pages to large.
TEST(MappedBufferTest, KeepsItsBytesAsItGrows) {
  for (size_t room : {size_t{0}, size_t{100}, size_t{3} << 20}) {
    MappedBuffer buffer(room);
    std::string written;
    for (int piece = 0; written.size() < (size_t{9} << 20); ++piece) {
      const std::string text = std::to_string(piece) + std::string(4093, 'a' + piece % 26);
      std::memcpy(buffer.extend(text.size()), text.data(), text.size());
      written += text;
    }
    ASSERT_EQ(buffer.size(), written.size()) << room;
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), written) << room;
  }
}

// Whether the page holding `at` is still mapped in the process.
bool mapped(const void* at) {
  const auto page = static_cast<std::uintptr_t>(::getpagesize());
  unsigned char resident = 0;
  void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(at) / page * page);
  return ::mincore(start, page, &resident) == 0 || errno != ENOMEM;
}

// A large array lives in a mapping of its own, its whole 2 MiB pieces on large pages' boundaries,
// and is unmapped as soon as it is freed.
TEST(LargeArrayTest, MapsLargeArraysApartAndGivesThemBack) {
  const size_t bytes = 5 * kHugePageBytes / 2;
  auto* start = static_cast<char*>(allocate_large_array(bytes, 8));
  std::memset(start, 7, bytes);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(start) % kHugePageBytes, 0u);
  EXPECT_TRUE(mapped(start + bytes - 1));
  free_large_array(start, bytes, 8);
  EXPECT_FALSE(mapped(start));
  EXPECT_FALSE(mapped(start + bytes - 1));
}

// Resident bytes in [start, start + bytes), read page by page with mincore.
size_t resident_bytes_in(const char* start, size_t bytes) {
  const size_t page = static_cast<size_t>(::getpagesize());
  std::vector<unsigned char> pages((bytes + page - 1) / page);
  if (::mincore(const_cast<char*>(start), bytes, pages.data()) != 0) return 0;
  return page * static_cast<size_t>(std::count_if(pages.begin(), pages.end(),
                                                  [](unsigned char flags) { return flags & 1; }));
}

// Whether a mapping holding one of `starts` was advised to take large pages ("hg" in its flags).
// Neighbouring mappings of the process may be joined with the arrays' by the system, so their
// resident sizes say nothing of the arrays; their flags must match for that.
bool advised_large_pages(const std::vector<char*>& starts) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool holds_array = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &low, &high) == 2) {
      holds_array = std::any_of(starts.begin(), starts.end(), [&](char* start) {
        const auto at = reinterpret_cast<std::uintptr_t>(start);
        return at >= low && at < high;
      });
    } else if (holds_array && line.rfind("VmFlags:", 0) == 0 &&
               (line + " ").find(" hg ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Arrays just over the size from which they are mapped take what the heap would give them: their
// bytes in whole small pages, not a large page each. Measured on the arrays' own pages, so the
// rest of the process (the sanitizer's shadow, the C library's arenas) does not count.
TEST(LargeArrayTest, ArraysJustOverTheThresholdTakeWhatTheHeapWould) {
  const size_t bytes = kHugePageBytes / 8 + 1;
  const size_t page = static_cast<size_t>(::getpagesize());
  const size_t pages_bytes = (bytes + page - 1) / page * page;
  std::vector<char*> arrays;
  for (int i = 0; i < 32; ++i) {
    arrays.push_back(static_cast<char*>(allocate_large_array(bytes, 1)));
    std::memset(arrays.back(), 1, bytes);
  }
  size_t taken = 0;
  for (char* start : arrays) taken += resident_bytes_in(start, pages_bytes);
  const bool advised = advised_large_pages(arrays);
  for (char* start : arrays) {
    free_large_array(start, bytes, 1);
    EXPECT_FALSE(mapped(start + pages_bytes - 1));
  }
  EXPECT_EQ(taken, 32 * pages_bytes);
  EXPECT_FALSE(advised) << "arrays under a large page were advised to take large pages";
}

struct alignas(64) Line {
  char bytes[64];
};
struct alignas(8192) Block {
  char bytes[8192];
};

// Element types aligned beyond the heap's 16 bytes get their alignment, small and large.
template <typename T>
void expect_aligned(size_t count) {
  LargeVector<T> items(count);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(items.data()) % alignof(T), 0u) << count;
  items.back().bytes[0] = 1;
}

TEST(LargeVectorTest, KeepsTheAlignmentOfItsElements) {
  for (size_t count : {size_t{1}, size_t{100}, size_t{10'000}}) expect_aligned<Line>(count);
  for (size_t count : {size_t{1}, size_t{64}}) expect_aligned<Block>(count);
}

// Keeps its items as it grows through small and large sizes.
TEST(LargeVectorTest, KeepsItsItemsAsItGrows) {
  LargeVector<std::string> items;
  for (int item = 0; item < 100'000; ++item) items.push_back(std::to_string(item) + " item");
  for (int item = 0; item < 100'000; item += 999) {
    ASSERT_EQ(items[item], std::to_string(item) + " item");
  }
  LargeVector<std::uint8_t> small(100, 7);
  EXPECT_EQ(small[99], 7);
}

// Under AddressSanitizer a write past a large array's end and a write into a freed one are
// reported, as for any other heap block.
TEST(LargeVectorDeathTest, SanitizerSeesWritesPastTheEndAndAfterFree) {
  if (!kLargeArraysOnHeap) GTEST_SKIP() << "not an AddressSanitizer build";
  const size_t count = kHugePageBytes / 8 + 100;
  EXPECT_DEATH(
      {
        LargeVector<char> items(count);
        volatile char* end = items.data() + items.size();
        *end = 1;
      },
      "heap-buffer-overflow");
  EXPECT_DEATH(
      {
        volatile char* start = nullptr;
        {
          LargeVector<char> items(count);
          start = items.data();
        }
        *start = 1;
      },
      "heap-use-after-free");
}

}  // namespace
}  // namespace quirlo
