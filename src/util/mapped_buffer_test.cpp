#include "util/mapped_buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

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

// A large array lives in a mapping of its own, on a large page's boundary, keeps its items as
// it grows through small and large sizes, and is unmapped as soon as it is freed.
TEST(LargeVectorTest, MapsLargeArraysApartAndGivesThemBack) {
  const void* large_start = nullptr;
  {
    LargeVector<std::string> items;
    for (int item = 0; item < 100'000; ++item) items.push_back(std::to_string(item) + " item");
    for (int item = 0; item < 100'000; item += 999) {
      ASSERT_EQ(items[item], std::to_string(item) + " item");
    }
    ASSERT_GE(items.capacity() * sizeof(std::string), kHugePageBytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(items.data()) % kHugePageBytes, 0u);
    large_start = items.data();
    EXPECT_TRUE(mapped(large_start));
  }
  EXPECT_FALSE(mapped(large_start));

  LargeVector<std::uint8_t> small(100, 7);
  EXPECT_EQ(small[99], 7);
}

}  // namespace
}  // namespace quirlo
