/*
 * Checks the Base64 pair from both sides: a round trip over raw bytes, then a table of accepted
 * and refused texts for each padding mode. Refusals must also carry the prefix that
 * AppError::text() adds for the Base64 kind.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

TEST(Base64, DecodesWhatItEncodes) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // These lengths cover every remainder modulo 3, so zero, one and two "=" signs all occur; 256
  // takes in every byte value.
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 256u}) {
    std::string part = bytes.substr(0, n);
    Result<std::string> back = decode_base64(encode_base64(part), Padding::required);
    ASSERT_TRUE(back.ok()) << n << ": " << back.error().text();
    EXPECT_EQ(*back, part);
  }
}

TEST(Base64, StrictForms) {
  struct Case {
    const char* text;
    Padding padding;
    const char* expected;  // nullptr: refused
  };
  const Case cases[] = {
      {"aGk=", Padding::required, "hi"},
      {"aGk", Padding::absent, "hi"},
      {"aGk", Padding::required, nullptr},
      {"aGk=", Padding::absent, nullptr},
      {"aA==", Padding::required, "h"},
      {"aA=", Padding::required, nullptr},
      {"aGk==", Padding::required, nullptr},
      {"aB==", Padding::required, nullptr},  // non-zero bits left over
      {"a", Padding::absent, nullptr},
      {"aG k=", Padding::required, nullptr},
      {"aGk-", Padding::required, nullptr},  // URL-safe alphabet is not standard
      {"", Padding::required, ""},
  };
  for (const Case& c : cases) {
    Result<std::string> decoded = decode_base64(c.text, c.padding);
    if (c.expected == nullptr) {
      // A fatal assertion, because error() on a Result that holds a value would throw from
      // std::get.
      ASSERT_FALSE(decoded.ok()) << c.text;
      EXPECT_TRUE(decoded.error().text().starts_with("Base64 decode error: ")) << c.text;
    } else {
      ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.error().text();
      EXPECT_EQ(*decoded, c.expected) << c.text;
    }
  }
}

}  // namespace
}  // namespace quirlo
