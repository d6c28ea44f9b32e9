#include "shell/gtk/request_body.h"

#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace quirlo {
namespace {

std::string text_of(const JsonTextBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

GInputStream* memory_stream(const std::string& text) {
  return g_memory_input_stream_new_from_data(g_memdup2(text.data(), text.size()),
                                             static_cast<gssize>(text.size()), g_free);
}

// The body is read whole whatever the page announced (the length is a hint for the buffer, taken
// once at that size), never past the limit, and a stream that fails is refused, not taken for an
// empty body.
TEST(RequestBodyTest, ReadsTheBodyWholeIntoOneBufferAndNeverPastTheLimit) {
  std::string large(300000, 'x');
  for (size_t i = 0; i < large.size(); i += 7) large[i] = static_cast<char>('a' + i % 26);
  struct Case {
    const char* what;
    std::optional<uint64_t> announced;
    size_t limit;
    const char* error;  // nullptr: read whole
    std::optional<size_t> capacity;
  };
  for (const Case& c : {
           Case{"announced", large.size(), large.size(), nullptr, large.size()},
           Case{"not announced", std::nullopt, large.size(), nullptr, std::nullopt},
           Case{"announced short", 10, large.size(), nullptr, std::nullopt},
           Case{"announced past the limit", uint64_t{1} << 40, large.size(), nullptr, std::nullopt},
           Case{"over the limit", large.size(), large.size() - 1, "the request is too large",
                std::nullopt},
       }) {
    SCOPED_TRACE(c.what);
    GInputStream* stream = memory_stream(large);
    Result<JsonTextBytes> read = read_request_body(stream, c.announced, c.limit);
    g_object_unref(stream);
    if (c.error != nullptr) {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_TRUE(text_of(*read) == large);
    if (c.capacity) EXPECT_EQ(read->capacity(), *c.capacity);
  }

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  ::close(ends[1]);
  GInputStream* closed = g_unix_input_stream_new(ends[0], FALSE);
  Result<JsonTextBytes> read = read_request_body(closed, std::nullopt, large.size());
  g_object_unref(closed);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text().rfind("cannot read the request: ", 0), 0u) << read.error().text();
}

}  // namespace
}  // namespace quirlo
