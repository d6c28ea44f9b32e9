#include "tags/tags.h"

#include <gtest/gtest.h>

#include "util/tag_text.h"

namespace quirlo {
namespace {

struct ExtractCase {
  const char* text;
  std::vector<std::string> tags;
};

class ExtractTagsTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractTagsTest, FindsTheTagsOfOneText) {
  EXPECT_EQ(extract_tags(GetParam().text), GetParam().tags) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Rule, ExtractTagsTest,
    ::testing::Values(ExtractCase{"#start and #end", {"start", "end"}},
                      ExtractCase{"plan #Work and #work again", {"Work"}},
                      // Glued to a letter, a digit or one of the blocking characters: no tag.
                      ExtractCase{"a#b 1#c ##d .#e @#f &#g -#h /#i :#j =#k ?#l _#m \\#n", {}},
                      // After an opening parenthesis, a full-width comma or a line feed: a tag.
                      ExtractCase{"(#open)，#逗号\n#line", {"open", "逗号", "line"}},
                      ExtractCase{"#中文标签 #Été", {"中文标签", "Été"}},
                      ExtractCase{"#trail/- #a/b_c-d", {"trail", "a/b_c-d"}},
                      ExtractCase{"#/lead #a//b #2024 #2024q1 #-dash", {"2024q1", "-dash"}},
                      ExtractCase{"# alone #", {}}, ExtractCase{"#x#y", {"x"}},
                      ExtractCase{"#aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa "   // 50
                                  "#bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",  // 51
                                  {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},
                      // Fifty characters once the trailing dashes are cut.
                      ExtractCase{"#cccccccccccccccccccccccccccccccccccccccccccccccccc--",
                                  {"cccccccccccccccccccccccccccccccccccccccccccccccccc"}}));

TEST(TagCollectorTest, MergesCaseInsensitivelyAndSortsByPageCountThenBytes) {
  TagCollector tags;
  for (auto [page, text] : {std::pair{"newer", "#Idea #zeta #Beta"},
                            std::pair{"older", "#idea #Alpha #zeta"},
                            std::pair{"older", "#IDEA again"}}) {
    for (const std::string& tag : extract_tags(text)) tags.add(page, tag);
  }

  std::vector<TagEntry> entries = tags.entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].tag, "Idea");
  EXPECT_EQ(entries[0].page_ids, (std::vector<std::string>{"newer", "older"}));
  EXPECT_EQ(entries[1].tag, "zeta");
  // One page each: upper-case ASCII sorts before lower-case.
  EXPECT_EQ(entries[2].tag, "Alpha");
  EXPECT_EQ(entries[3].tag, "Beta");
}

}  // namespace
}  // namespace quirlo
