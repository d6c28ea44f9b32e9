#include "tags/tags.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(TagOrderTest, MostPagesFirstThenBytes) {
  struct Tag {
    size_t pages;
    std::string text;
  };
  std::vector<Tag> tags = {{2, "zeta"}, {1, "beta"}, {3, "Idea"}, {1, "Zed"}};
  std::stable_sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) {
    return tag_listed_before(a.pages, a.text, b.pages, b.text);
  });
  std::vector<std::string> order;
  for (const Tag& tag : tags) order.push_back(tag.text);
  // One page each: upper-case ASCII sorts before lower-case.
  EXPECT_EQ(order, (std::vector<std::string>{"Idea", "zeta", "Zed", "beta"}));
}

}  // namespace
}  // namespace quirlo
