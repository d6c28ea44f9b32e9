/*
 * Checks the digest functions against published results, compared as lower-case hex so that a
 * failure is readable, and checks that scrambled literals come back as the text they were made
 * from. The two helpers build the binary keys and messages that are awkward to write as plain
 * strings.
 */
#include "sync/digest.h"

#include <gtest/gtest.h>

#include "sync/literals.h"

namespace quirlo {
namespace {

std::string bytes(size_t count, char value) { return std::string(count, value); }

// Reads two digits per byte, so the 50-digit key below becomes 25 bytes, 0x01 to 0x19. An odd last
// digit is dropped, and a pair that does not start as a number makes std::stoi throw.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// RFC 4231, HMAC-SHA-256 results of test cases 1 to 4, 6 and 7 (case 5 truncates its output).
TEST(HmacSha256, MatchesRfc4231) {
  struct Case {
    std::string key;
    std::string data;
    const char* expected;
  };
  // The keys fall on both sides of SHA-256's 64-byte block: those of 4, 20 and 25 bytes are
  // padded, while the 131-byte ones are hashed first.
  const Case cases[] = {
      {bytes(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {bytes(20, '\xaa'), bytes(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {from_hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), bytes(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {bytes(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {bytes(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The "
       "key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(hex_lower(hmac_sha256(test.key, test.data)), test.expected) << test.data;
  }
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(hex_lower(sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_lower(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ScrambledLiteral, RoundTripsAndRefusesInvalidText) {
  // constexpr makes the scrambling happen at compile time. The text mixes one-byte and three-byte
  // characters, so the round trip covers multi-byte UTF-8.
  constexpr auto literal = scramble_literal("quirlo 栖页 key");
  EXPECT_EQ(unscramble_literal(literal), "quirlo 栖页 key");
  // The stored bytes differ from the text, so it cannot be read from the program file.
  EXPECT_NE(std::string(literal.bytes.begin(), literal.bytes.end()), "quirlo 栖页 key");

  // The bytes 0xff and 0xfe never occur in UTF-8. Refused text and an empty literal both give an
  // empty string, so a caller cannot tell them apart by the result.
  constexpr auto broken = scramble_literal("\xff\xfe");
  EXPECT_EQ(unscramble_literal(broken), "");
  EXPECT_EQ(unscramble_literal(scramble_literal("")), "");
}

}  // namespace
}  // namespace quirlo
