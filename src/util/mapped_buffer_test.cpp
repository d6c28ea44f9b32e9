#include "util/mapped_buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// The process's resident set in bytes.
size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// Arrays just over the size from which they are mapped take what the heap would give them: their
// bytes in whole small pages, not a large page each.
TEST(LargeArrayTest, ArraysJustOverTheThresholdTakeWhatTheHeapWould) {
  const size_t bytes = kHugePageBytes / 8 + 1;
  const size_t page = static_cast<size_t>(::getpagesize());
  std::vector<char*> arrays;
  const size_t before = resident_bytes();
  for (int i = 0; i < 32; ++i) {
    arrays.push_back(static_cast<char*>(allocate_large_array(bytes, 1)));
    std::memset(arrays.back(), 1, bytes);
  }
  const size_t taken = resident_bytes() - before;
  for (char* start : arrays) free_large_array(start, bytes, 1);
  const size_t heap = 32 * ((bytes + page - 1) / page * page);
  EXPECT_LE(taken, heap + (size_t{1} << 20)) << taken << " bytes resident for " << heap;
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
