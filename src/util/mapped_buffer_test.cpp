#include "util/mapped_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

}  // namespace
}  // namespace quirlo
