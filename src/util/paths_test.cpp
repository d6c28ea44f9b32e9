/*
 * Checks path normalising, path comparison and percent decoding, mostly through tables of input
 * and expected text.
 */
#include "util/paths.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

TEST(PathTexts, Normalize) {
  // Trimming comes before the quotes are stripped, so white space inside them stays; a backslash
  // is no separator and stays too.
  const std::pair<std::string, std::string> cases[] = {
      {"  \"/Users/me/notes/\"  ", "/Users/me/notes"},
      {"/", "/"},
      {"///", ""},
      {"\" /a \"", " /a "},
      {"C:\\dir\\", "C:\\dir\\"},
      {"\"\"x\"\"", "x"},
      {"\u3000/a/\u3000", "/a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_path_text(in), out) << in;
}

TEST(PathTexts, CompareRules) {
  EXPECT_TRUE(same_path("/a/b/", "\"/a/b\""));
  EXPECT_FALSE(same_path("/a/B", "/a/b"));
  EXPECT_EQ(path_compare_key("/Data/Notes/"), path_compare_key("/data/notes"));
  // The byte 0xff is no valid UTF-8 and turns into one replacement character before the trailing
  // slash is dropped.
  EXPECT_EQ(path_text(std::filesystem::path("/x/\xff/")), "/x/\uFFFD");
}

}  // namespace
}  // namespace quirlo

#include "util/percent_encoding.h"

namespace quirlo {
namespace {

TEST(PercentDecode, EscapesAndLeftovers) {
  // "%zz" has no hex digits and "%4" is cut short, so both stay as written.
  const std::pair<std::string, std::string> cases[] = {
      {"a%20b", "a b"}, {"%e4%B8%AD", "中"}, {"%zz%4", "%zz%4"}, {"100%", "100%"}, {"%2", "%2"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

}  // namespace
}  // namespace quirlo
