#include "util/unicode.h"

#include <gtest/gtest.h>

#include <set>

#include "util/random.h"

namespace quirlo {
namespace {

TEST(Unicode, TrimsTheWhiteSpaceProperty) {
  EXPECT_EQ(trim_white_space("\u3000 a b\t\n\u00a0"), "a b");
  EXPECT_EQ(trim_white_space("\u200b x"), "\u200b x");  // zero width space is not White_Space
  EXPECT_EQ(trim_white_space("  "), "");
  EXPECT_EQ(trim_white_space_end("a \xe3"), "a \xe3");  // a broken tail is not trimmed away
}

TEST(Unicode, FullLowerCase) {
  EXPECT_EQ(to_lower("HeLLo"), "hello");
  EXPECT_EQ(to_lower("ÀÉÎ"), "àéî");
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");  // length changes under full mapping
  EXPECT_EQ(to_lower("中文"), "中文");
}

// Each character lowered alone, the second time from what the first learnt: the same both times.
TEST(Unicode, LowersEachCharacterTheSameWhenMetAgain) {
  const struct {
    std::u32string text, lowered;
    std::vector<size_t> origin;
  } cases[] = {
      {U"A\u00c5\u4e2d", U"a\u00e5\u4e2d", {0, 1, 2}},
      {U"\u0130x", U"i\u0307x", {0, 0, 1}},        // one character becomes two
      {U"\u03a3\u03a3", U"\u03c3\u03c3", {0, 1}},  // alone, never the final form
      {U"\U0001D400\U00010400", U"\U0001D400\U00010428", {0, 1}},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      const LoweredText lowered = lower_each(c.text);
      EXPECT_EQ(lowered.chars, c.lowered);
      EXPECT_EQ(lowered.origin, c.origin);
    }
  }
}

TEST(Unicode, AsciiCaseLeavesOtherLettersAlone) {
  EXPECT_EQ(ascii_lower("PHOTO.Jpg \xc3\x84\xe2\x84\xaa"), "photo.jpg \xc3\x84\xe2\x84\xaa");
  EXPECT_EQ(ascii_upper("com1 \xc3\xa4"), "COM1 \xc3\xa4");
}

TEST(Unicode, LossyUtf8AndCodePoints) {
  EXPECT_EQ(lossy_utf8("a\xff"
                       "b"),
            "a\uFFFDb");
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_TRUE(is_valid_utf8("é中"));
  EXPECT_EQ(count_code_points("a中😀"), 3u);
  EXPECT_EQ(from_code_points(to_code_points("a中😀")), "a中😀");
}

// Long texts are scanned a word of ASCII at a time: each sequence is tried at every place within
// and across those words, with ASCII after it too.
TEST(Unicode, ValidityAndCaseAreSeenWhereverASequenceFallsInLongAsciiText) {
  const struct {
    std::string_view sequence;
    bool valid;
    bool lowers_only_ascii;
  } cases[] = {
      {"", true, true},
      {"\xe4\xb8\xad", true, true},      // Han: no case
      {"\xc3\xa9", true, true},          // é is lower case already
      {"\xc3\x89", true, false},         // É lowers to é
      {"\xf0\x9f\x98\x80", true, true},  // an emoji, four bytes
      {"\xc3", false, false},            // a lead byte without its continuation
      {"\x80", false, false},            // a continuation alone
      {"\xed\xa0\x80", false, false},    // a surrogate
      {"\xff", false, false},
      {"\xe4\xb8\xad\xe4\xb8\xad\xc3", false, false},  // cut after Han
      {"\xe4\xb8\xad\xe4\xb8", false, false},          // Han cut short
      {"\xe4\xb8\xad\xc3\x89", true, false},           // Han, then É
      {"\xe4\xb8\xad\xe0\x80\x80", false, false},      // Han, then an overlong form
      {"\xe9\xbf\xbf\xea\xb0\x80", true, true},        // the last of U+9FFF, then a Hangul syllable
  };
  for (const auto& c : cases) {
    for (size_t before = 0; before < 20; ++before) {
      for (const std::string_view after : {"", "z", "tail of ascii words"}) {
        const std::string text =
            std::string(before, 'a') + std::string(c.sequence) + std::string(after);
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(is_valid_utf8(text), c.valid);
        EXPECT_EQ(lowers_only_ascii(text), c.lowers_only_ascii);
      }
    }
  }
}

TEST(Unicode, LeadingEmojiIsOneGraphemeCluster) {
  const struct {
    std::string_view text;
    size_t length;
  } cases[] = {
      {"📄 Plan", 4},
      {"🗃️ Tasks", 7},               // U+1F5C3 made a picture by U+FE0F
      {"👨‍👩‍👧 Family", 18},  // one cluster joined by U+200D
      {"🇨🇳 China", 8},                    // a flag: two regional indicators
      {"1️⃣ One", 7},                 // a keycap
      {"👍🏽 ok", 8},                 // with a skin tone
      {"© 2024", 0},                      // an emoji only as text
      {"1 One", 0},
      {"Plan", 0},
      {"栖页", 0},
      {"", 0},
      {"\xF0\x9F\x93", 0},  // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(leading_emoji_length(c.text), c.length) << c.text;
}

TEST(Random, UuidForm) {
  std::vector<std::string> ids = new_uuids(3);
  ids.push_back(new_uuid());
  for (const std::string& id : ids) {
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[8], '-');
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
  }
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_NE(ids[0], new_uuid());
  EXPECT_TRUE(new_uuids(0).empty());
  EXPECT_EQ(new_uuid_simple().size(), 32u);
}

}  // namespace
}  // namespace quirlo
