/*
 * Checks the tokenizer and the entity extraction, mostly through tables of input and expected
 * output. The tokenizer table compares whole strings, so it fixes the order of tokens as well as
 * their content. Most entity tests turn mentions into text with describe() and so compare names,
 * signals and exact weights at once. The last ones cover the merging of spellings, the limit of 24
 * mentions and the emptying of state between calls.
 */
#include "kb/tokenizer.h"

#include <gtest/gtest.h>

#include "kb/entities.h"

namespace quirlo {
namespace {

// Rows go from empty and separator-only text through Chinese runs to ASCII words. é, ï, the
// apostrophe and full-width letters are not word characters, so café ends early and naïve falls
// into na and ve. One-character words, such as the t of don't, yield nothing.
TEST(KbTokenizer, TokenStrings) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"  ,.!? 😀 é ", ""},
      {"我", "我"},
      {"知识", "知识"},
      {"知识库", "知识 识库 知识库"},
      {"知识管理系统", "知识 识管 管理 理系 系统"},
      {"我的书", "我的 的书 我的书"},
      {"a", ""},
      {"x-ray", "x-ray ray"},
      {"end.", "end"},
      {"py3.11", "py3.11 py3 py 11"},
      {"fooBar", "foobar foo bar"},
      {"HTMLParser", "htmlparser html parser"},
      {"iPhone", "iphone phone"},
      {"ABCdef", "abcdef ab cdef"},
      {"utf8", "utf8 utf"},
      {"abc123def", "abc123def abc 123 def"},
      {"foo_bar.baz", "foo_bar.baz foo bar baz"},
      {"2024年", "2024 年"},
      {"café", "caf"},
      {"naïve", "na ve"},
      {"don't", "don"},
      {"ＡＩ", ""},
      {"the the the", "the"},
      {"foo bar foo", "foo bar foo"},
  };
  for (const auto& [text, tokens] : cases) EXPECT_EQ(kb_tokenize(text), tokens) << text;
}

TEST(KbTokenizer, CapsScanningAndOutput) {
  // 700 distinct two-letter words: scanning stops at 640 raw tokens, the string keeps 600.
  std::string text;
  // Each word is one lower-case piece and differs from the word before it, so it yields one token
  // and none is collapsed.
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'z'; ++b) text += std::string{a, b, 'x', ' '};
  }
  const std::string tokens = kb_tokenize(text);
  // N tokens are parted by N - 1 spaces, hence the added one.
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), ' ') + 1, 600);
  EXPECT_TRUE(tokens.starts_with("aax abx"));
}

TEST(KbTokenizer, MatchExpressions) {
  EXPECT_EQ(kb_fts_match_expr("知识库 fooBar", true),
            R"("知识" AND "识库" AND "知识库" AND "foobar" AND "foo" AND "bar")");
  // kb_tokenize keeps the second foo because bar stands between; the expression drops it.
  EXPECT_EQ(kb_fts_match_expr("foo bar foo", false), R"("foo" OR "bar")");
  EXPECT_EQ(kb_fts_match_expr("hello", true), R"("hello")");
  EXPECT_EQ(kb_fts_match_expr(" ,. ", true), std::nullopt);
  std::string twenty;
  for (char c = 'a'; c < 'a' + 20; ++c) twenty += std::string("qq") + c + " ";
  const std::string expr = *kb_fts_match_expr(twenty, true);
  // The words run from qqa to qqt. The sixteenth is qqp, so qqq is the first one left out.
  EXPECT_TRUE(expr.ends_with("\"qqp\"")) << expr;
  EXPECT_EQ(expr.find("qqq"), std::string::npos);
}

TEST(KbTokenizer, ConnectiveWordsSplitTerms) {
  EXPECT_EQ(kb_normalize_term(U"内存泄漏导致崩溃"),
            (std::vector<std::u32string>{U"内存泄漏", U"崩溃"}));
  // White space alone gives an empty list, not a list with one empty piece.
  EXPECT_EQ(kb_normalize_term(U"  "), std::vector<std::u32string>{});
}

struct MentionCase {
  const char* name;
  const char* title;
  const char* heading_path;
  const char* body;
  const char* content;
  std::vector<std::string> db_values;
  // norm_name:signal:weight, in order
  std::vector<std::string> expected;
};

// Names are shown by display_name, which keeps the written case, as in AI or Project X. With 17
// significant digits two different doubles never print alike, so comparing the text compares
// weights exactly; 3.2 therefore reads 3.2000000000000002.
std::vector<std::string> describe(const std::vector<KbEntityMention>& mentions) {
  std::vector<std::string> out;
  for (const KbEntityMention& m : mentions) {
    char weight[32];
    std::snprintf(weight, sizeof weight, "%.17g", m.weight);
    out.push_back(m.display_name + ":" + m.signal + ":" + weight);
  }
  return out;
}

// A name found in several ways is expected once, with its strongest weight: 设计稿 as a title is
// listed as a heading at 2.6, above the 1.1 * 1.8 = 1.98 it would weigh as a term.
TEST(KbEntities, MentionsOfOneEvent) {
  const MentionCase cases[] = {
      {"wiki links",
       "",
       "",
       "",
       "see [[Project X|the project]] and [[ ]] and [[a]]",
       {},
       {"Project X:wiki_link:3.2000000000000002"}},
      {"link target",
       "",
       "",
       "",
       R"(<a data-wiki-target="Tom &amp; Jerry">x</a>)",
       {},
       {"Tom & Jerry:wiki_link:3.2000000000000002"}},
      {"code spans",
       "",
       "",
       "",
       "`parse_json` `x` `abcdefghijabcdefghijabcdefghijabc` `a\nb`",
       {},
       {"parse_json:code:2.2000000000000002"}},
      {"tags",
       "",
       "",
       "",
       "#fff #ff8800 #cafe #2024 #todo #2024Q1 C#sharp issue#12 #a （#项目）",
       {},
       {"2024Q1:tag:2.7999999999999998", "项目:tag:2.7999999999999998"}},
      {"untitled title", "Untitled", "", "", "", {}, {}},
      {"chinese title", "知识库", "", "", "", {}, {"知识库:heading:2.6000000000000001"}},
      {"long title keeps its terms",
       "abcdefghij abcdefghij abcdefghij",
       "",
       "",
       "",
       {},
       {"abcdefghij:code:1.8"}},
      {"stop words and case", "", "", "the ai AI", "", {}, {"AI:code:1.6000000000000001"}},
      {"glued term",
       "",
       "",
       "AI模型训练",
       "",
       {},
       {"AI:code:1.6000000000000001", "AI模型训练:term:1.1499999999999999",
        "模型训练:term:1.1000000000000001"}},
      {"connectives and stop characters",
       "",
       "",
       "知识管理系统的设计方法",
       "",
       {},
       {"设计方法:term:1.1000000000000001", "知识管理系统:term:1"}},
      {"long chinese run",
       "",
       "",
       "甲乙丙丁戊己庚辛壬癸子丑",
       "",
       {},
       {"壬癸子丑:term:0.84999999999999998", "甲乙丙丁:term:0.84999999999999998"}},
      {"digits",
       "",
       "",
       "12 123 2024 123456",
       "",
       {},
       {"123:code:1.6000000000000001", "2024:code:1.6000000000000001"}},
      {"title terms weigh 1.8", "设计稿", "", "", "", {}, {"设计稿:heading:2.6000000000000001"}},
      {"heading path",
       "",
       "A / 无标题章节 / Beta",
       "",
       "",
       {},
       {"Beta:heading:2.2000000000000002"}},
      {"database values", "", "", "", "", {"Done"}, {"Done:db_val:2.2000000000000002"}},
      {"web addresses",
       "",
       "",
       "图 http://127.0.0.1:47111/pic.png 与（https://example.com/a-b）和 Release",
       "",
       {},
       {"Release:code:1.6000000000000001"}},
      {"bare machine addresses",
       "",
       "",
       "服务在 127.0.0.1:47111 和 10.0.0.12. 上，版本 1.2.3.4a 与 Release",
       "看 <code>127.0.0.1</code> 和 `http://127.0.0.1:8080/a`",
       {},
       {"1.2.3.4a:code:1.6000000000000001", "Release:code:1.6000000000000001",
        "服务:term:1.1000000000000001", "版本:term:1.1000000000000001"}},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and c.name tells which
  // row it was.
  for (const MentionCase& c : cases) {
    EXPECT_EQ(
        describe(kb_extract_entities(c.title, c.heading_path, c.body, c.content, c.db_values)),
        c.expected)
        << c.name;
  }
}

TEST(KbEntities, TermWeightsAreComputedInDoublePrecision) {
  KbMentionSet set;
  kb_extract_terms("设计稿", set, 1.8);
  // Ends the test on a wrong count, as the next line reads element 0.
  ASSERT_EQ(set.mentions().size(), 1u);
  EXPECT_EQ(set.mentions()[0].weight, 1.1 * 1.8);
  EXPECT_EQ(describe(set.mentions()), std::vector<std::string>{"设计稿:term:1.9800000000000002"});
}

// The four spellings share one entry. Project at 3.2 takes over name and signal from project at
// 1.1, and the 2.2 that follows is too light to change it.
TEST(KbEntities, MergingKeepsTheStrongerMention) {
  KbMentionSet set;
  set.push("project", "term", 1.1);
  set.push("Project", "wiki_link", 3.2);
  set.push("PROJECT", "code", 2.2);
  set.push("PrOject", "tag", 3.2);  // equal weight: the first stays
  EXPECT_EQ(describe(set.mentions()),
            std::vector<std::string>{"Project:wiki_link:3.2000000000000002"});
}

// All weights are equal, so names decide: name100 and the 23 after it end at name123. Counting
// from 100 keeps three digits throughout, so text order equals number order.
TEST(KbEntities, AtMostTwentyFourByWeightThenName) {
  std::string content;
  for (int i = 0; i < 30; ++i) content += "[[name" + std::to_string(100 + i) + "]] ";
  std::vector<KbEntityMention> mentions = kb_extract_entities("", "", "", content, {});
  ASSERT_EQ(mentions.size(), 24u);
  EXPECT_EQ(mentions.front().norm_name, "name100");
  EXPECT_EQ(mentions.back().norm_name, "name123");
}

// Each call's set is the thread's, emptied between texts: a short text after a long one (one past
// the size the set keeps, one within it) finds its own names and no other.
TEST(KbEntities, AShortTextAfterALongOneFindsOnlyItsOwnNames) {
  for (int names : {300, 3000}) {
    std::string content;
    for (int i = 0; i < names; ++i) content += "[[name" + std::to_string(1000 + i) + "]] ";
    ASSERT_EQ(kb_extract_entities("", "", "", content, {}).size(), 24u);
    // name1000 occurs in both texts and must be found afresh. Garden comes first because the
    // weights are equal and the names break the tie.
    EXPECT_EQ(describe(kb_extract_entities("", "", "", "[[Garden]] and [[name1000]]", {})),
              (std::vector<std::string>{"Garden:wiki_link:3.2000000000000002",
                                        "name1000:wiki_link:3.2000000000000002"}))
        << names;
  }
}

}  // namespace
}  // namespace quirlo
