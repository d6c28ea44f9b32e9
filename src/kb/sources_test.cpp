/*
 * Checks how pages and note files are cut into events, how a snippet's window is placed, and how
 * hits are scored and ordered. Most tests run a table of cases through one function and compare
 * the result with literal values, printing the case name on failure. Events are first flattened to
 * strings by describe_events, so one comparison covers id, place, heading path and body. The last
 * test instead compares a lazily sorted list with a fully sorted copy, on random lists from a
 * fixed seed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "kb/hits.h"
#include "kb/sources.h"

namespace quirlo {
namespace {

// The day in the time is the id's second character, so "b3" is dated 2024-01-03; an empty id would
// make substr throw. Code keeps its text bare as content, other types get a paragraph tag.
KbPageBlock block(const std::string& id, const std::string& type, const std::string& text,
                  const std::string& props = "{}") {
  const std::string content = type == "code" ? text : "<p>" + text + "</p>";
  return {id, type, content, text, props, "2024-01-0" + id.substr(1, 1) + "T00:00:00+00:00"};
}

// event id | block id or line | heading path | body
std::vector<std::string> describe_events(const std::vector<KbEvent>& events) {
  std::vector<std::string> out;
  for (const KbEvent& e : events) {
    // A block id wins over a line number. "-" stands for an event with neither, such as a page's
    // title event or a database row.
    std::string where = e.block_id     ? *e.block_id
                        : e.line_start ? std::to_string(*e.line_start)
                                       : "-";
    out.push_back(e.event_id + "|" + where + "|" + e.heading_path + "|" + e.body);
  }
  return out;
}

TEST(KbPageEvents, DocumentChunks) {
  // p201 holds 200 letters, so p200 and p201 joined by a line break make 401 characters and stay
  // one event, while 300 + 1 + 200 = 501 passes 420 and splits.
  const std::string p300(300, 'a'), p200(200, 'b'), p201(200, 'c');
  struct Case {
    const char* name;
    std::vector<KbPageBlock> blocks;
    std::vector<std::string> expected;
  };
  // The number after #c counts events, not blocks: two dividers add none, so b4 is still c1. An
  // empty heading gives no text of its own but cuts the path back to its parent, which is why "z"
  // stands under A and not under A / B.
  const Case cases[] = {
      {"empty page", {block("b1", "paragraph", "  ")}, {"page:p#title|-||Title"}},
      {"paragraphs join",
       {block("b1", "paragraph", "one"), block("b2", "paragraph", "two")},
       {"page:p#c0|b1||one\ntwo"}},
      {"headings",
       {block("b1", "heading1", "A"), block("b2", "paragraph", "x"), block("b3", "heading2", "B"),
        block("b4", "paragraph", "y")},
       {"page:p#c0|b1|A|A\nx", "page:p#c1|b3|A / B|B\ny"}},
      {"empty heading clears deeper levels",
       {block("b1", "heading1", "A"), block("b2", "heading2", "B"), block("b3", "heading2", ""),
        block("b4", "paragraph", "z")},
       {"page:p#c0|b1|A|A", "page:p#c1|b2|A / B|B", "page:p#c2|b4|A|z"}},
      {"code stands alone",
       {block("b1", "paragraph", "x"), block("b2", "code", "int a;"),
        block("b3", "paragraph", "y")},
       {"page:p#c0|b1||x", "page:p#c1|b2||int a;", "page:p#c2|b3||y"}},
      {"dividers split",
       {block("b1", "paragraph", "x"), block("b2", "divider", ""), block("b3", "divider", ""),
        block("b4", "paragraph", "y")},
       {"page:p#c0|b1||x", "page:p#c1|b4||y"}},
      {"over 420 characters",
       {block("b1", "paragraph", p300), block("b2", "paragraph", p200)},
       {"page:p#c0|b1||" + p300, "page:p#c1|b2||" + p200}},
      {"up to 420 characters",
       {block("b1", "paragraph", p200), block("b2", "paragraph", p201)},
       {"page:p#c0|b1||" + p200 + "\n" + p201}},
      {"toggle children",
       {block("b1", "toggle", "", R"({"childrenText":"<p>hidden <b>text</b></p>"})")},
       {"page:p#c0|b1||hidden text"}},
      {"encrypted page",
       {block("b1", "code", "QmFzZTY0", R"({"language":"quirlo-encrypted"})"),
        block("b2", "paragraph", "after")},
       {"page:p#c0|b2||after"}},
      {"only the envelope",
       {block("b1", "code", "QmFzZTY0", R"({"language":"quirlo-encrypted"})")},
       {"page:p#title|-||Title"}},
  };
  for (const Case& c : cases) {
    KbPageSource page{"p", "Title", "", "doc", "2024-01-01T00:00:00+00:00", c.blocks, {}, {}};
    EXPECT_EQ(describe_events(kb_events_from_page(page, "page:p")), c.expected) << c.name;
  }
}

TEST(KbPageEvents, DatabaseRows) {
  KbPageSource page{"d", "Tasks", "", "database", "t", {}, {}, {}};
  page.columns = {{"c1", "Name", "title", {}},
                  {"c2", "State", "status", {{"s1", "Doing", ""}}},
                  {"c3", "Done", "checkbox", {}},
                  {"c4", "Tags", "multi_select", {{"t1", "Red", ""}}},
                  {"c5", "Points", "number", {}}};
  // The number after #r is the row's place, not a count of events: r2 has just an unticked box and
  // gives nothing, so r3 comes out as #r2. A row whose cells do not parse is passed over, and
  // option ids without a match (t9, s9) are shown as they are.
  page.rows = {{"r1", R"({"c1":"Write","c2":"s1","c3":true,"c4":["t1","t9"],"c5":3})", "t1"},
               {"r2", R"({"c3":false})", "t2"},
               {"r3", R"({"c2":"s9"})", "t3"},
               {"r4", "not json", "t4"}};
  std::vector<KbEvent> events = kb_events_from_page(page, "page:d");
  EXPECT_EQ(describe_events(events),
            (std::vector<std::string>{
                "page:d#r0|-||Name: Write · State: Doing · Done: Done · Tags: Red, t9 · Points: 3",
                "page:d#r2|-||State: s9"}));
  // Only the title and the option names are held as values here; the checkbox and the number
  // appear in the body alone.
  EXPECT_EQ(events[0].db_values, (std::vector<std::string>{"Write", "Doing", "Red", "t9"}));
  page.rows.clear();
  EXPECT_EQ(describe_events(kb_events_from_page(page, "page:d")),
            std::vector<std::string>{"page:d#title|-||Tasks"});
}

TEST(KbPageEvents, HashFollowsTextNotTimes) {
  KbPageSource page{"p", "T", "", "doc", "t1", {block("b1", "paragraph", "x")}, {}, {}};
  const std::string hash = kb_page_content_hash(page);
  page.updated_at = "t2";
  page.blocks[0].updated_at = "t3";
  EXPECT_EQ(kb_page_content_hash(page), hash);
  // Properties count towards the hash although the block's text is unchanged.
  page.blocks[0].props_json = R"({"color":"red"})";
  EXPECT_NE(kb_page_content_hash(page), hash);
}

TEST(KbFileEvents, MarkdownLines) {
  const std::string a100(100, 'a'), b200(200, 'b'), c100(100, 'c'), long300(300, 'l'),
      long200(200, 'm');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"blank line kept under 180", a100 + "\n\n" + c100, {"file:f#l0|1||" + a100 + "\n\n" + c100}},
      {"blank line ends at 180",
       b200 + "\n\n" + c100,
       {"file:f#l0|1||" + b200, "file:f#l1|3||" + c100}},
      {"450 characters",
       long300 + "\n" + long200,
       {"file:f#l0|1||" + long300, "file:f#l1|2||" + long200}},
      {"headings",
       "# A\ntext\n## B\nmore\n# C\nend",
       {"file:f#l0|1|A|A\ntext", "file:f#l1|3|A / B|B\nmore", "file:f#l2|5|C|C\nend"}},
      {"fences",
       "```\n# not a heading\n\n\nx\n```",
       {"file:f#l0|1||```\n# not a heading\n\n\nx\n```"}},
      {"crlf and lone marks", "#x\r\n#\r\n#### y\r\n", {"file:f#l0|1||#x\n#\n#### y"}},
      {"empty", "  \n \n", {"file:f#title|1||Title"}},
      {"marks alone",
       "Plan\n=====\n| a | b |\n|---|:-:|\n***\n- item",
       {"file:f#l0|1||Plan\n| a | b |\n- item"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_events(kb_events_from_markdown("file:f", "Title", c.text, "t")), c.expected)
        << c.name;
  }
}

TEST(KbSnippets, Windows) {
  const std::string long_text = std::string(40, 'x') + "Needle" + std::string(200, 'y');
  // A match at character 28 puts the window's start at 0, without a leading ellipsis; at 29 it
  // starts at 1 and gets one.
  const std::string at28 = std::string(28, 'x') + "Needle" + std::string(200, 'y');
  const std::string at29 = std::string(29, 'x') + "Needle" + std::string(200, 'y');
  // BETA starts at 6 + 40 + 1 = 47, so the window starts at 47 - 28 = 19.
  const std::string beta_text = "alpha " + std::string(40, 'q') + " BETA" + std::string(60, 'q');
  // Each lower-cases to two characters, so the match at character 30 lies at 60 in the lowered
  // text. Mapped back, the window starts at 30 - 28 = 2, which is byte 4; unmapped it would start
  // at 32, inside the needle.
  std::string dotted;  // 30 capital dotted I, two bytes each
  for (int i = 0; i < 30; ++i) dotted += "İ";
  std::string han;  // Han characters, three bytes each
  for (int i = 0; i < 40; ++i) han += "知";
  auto hans = [&](size_t count) { return han.substr(0, 3 * count); };
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> terms;
    size_t width;
    std::string expected;
  };
  // The width counts the window's characters without the ellipses. In "Han before the match" the
  // match is at 40, the window runs from 12, and 28 + 4 characters fill the 32. A window that
  // reaches the end of the text gets no closing ellipsis, as in "near the end".
  const Case cases[] = {
      {"blank", " \n \n", {"x"}, 160, ""},
      {"exact width", std::string(160, 'z'), {}, 160, std::string(160, 'z')},
      {"one more", std::string(161, 'z'), {}, 160, std::string(160, 'z') + "…"},
      {"at 28", at28, {"needle"}, 20, at28.substr(0, 20) + "…"},
      {"at 29", at29, {"needle"}, 20, "…" + at29.substr(1, 20) + "…"},
      {"near the end",
       std::string(100, 'x') + "end",
       {"END"},
       50,
       "…" + std::string(28, 'x') + "end"},
      {"first term found decides",
       beta_text,
       {"Alpha2", "beta"},
       40,
       "…" + beta_text.substr(19, 40) + "…"},
      {"blank term skipped", std::string(30, 'a') + "b", {"  "}, 10, std::string(10, 'a') + "…"},
      {"characters, not bytes", "知识" + std::string(10, 'x'), {}, 3, "知识x…"},
      // İ lower-cases to two characters: the window still starts 28 characters before the match.
      {"length-changing lower case",
       dotted + "Needle" + std::string(200, 'y'),
       {"needle"},
       10,
       "…" + dotted.substr(4, 20) + "…"},
      // Text without case beyond ASCII is searched undecoded: the same characters are cut.
      {"Han before the match",
       han + "TAIL" + std::string(20, 'y'),
       {"tail"},
       32,
       "…" + hans(28) + "TAIL…"},
      {"line break in the window",
       hans(20) + "\n" + hans(19) + "end",
       {"END"},
       40,
       "…" + hans(8) + " " + hans(19) + "end"},
      {"capital needle beyond ASCII",
       "ä" + std::string(40, 'q') + "äb",
       {"ÄB"},
       30,
       "…" + std::string(28, 'q') + "äb"},
      {"a capital beyond ASCII after the match",
       han + "TAIL" + "Ä" + std::string(20, 'y'),
       {"tail"},
       32,
       "…" + hans(28) + "TAIL…"},
      {"a capital beyond ASCII is the match",
       std::string(40, 'q') + "Äb" + std::string(10, 'q'),
       {"äb"},
       31,
       "…" + std::string(28, 'q') + "Äbq…"},
      {"nothing found in Han", han, {"x"}, 4, hans(4) + "…"},
      {"invalid bytes decoded as before",
       "\xFF" + std::string(40, 'a'),
       {},
       3,
       "\xEF\xBF\xBD"
       "aa…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kb_snippet(c.text, c.terms, c.width), c.expected) << c.name;
  }
}

TEST(KbScores, IdfAndRareCap) {
  // The first three values equal ln(1 + (10 - df + 0.5) / (df + 0.5)): df 1 gives ln(7.333) =
  // 1.992. For df 10 that would be about 0.047, and 0.25 is expected in its place.
  const std::pair<int64_t, double> idf[] = {
      {1, 1.992430164690206}, {2, 1.4816045409242156}, {5, 0.6931471805599453}, {10, 0.25}};
  for (const auto& [df, expected] : idf) EXPECT_DOUBLE_EQ(kb_idf(10, df), expected) << df;
  EXPECT_DOUBLE_EQ(kb_idf(2, 1), std::log(2.0));
  // These equal 0.65 n rounded up (24 gives 15.6, so 16), except for 3 sources, where 1.95 would
  // give 2 and 3 is expected.
  const std::pair<uint64_t, int64_t> caps[] = {{1, 1},  {2, 2},   {3, 3},   {4, 3},   {5, 4},
                                               {10, 7}, {20, 13}, {24, 16}, {100, 65}};
  for (const auto& [n, cap] : caps) EXPECT_EQ(kb_rare_cap(n), cap) << n;
}

// Equal scores put the greater id first, and two NaN scores count as equal. An item must not come
// before itself, or std::sort's behaviour is undefined.
TEST(KbScores, HitOrderIsStrictWithNaNLast) {
  const double nan = std::nan("");
  EXPECT_TRUE(kb_hit_order(2, "a", 1, "b"));
  EXPECT_TRUE(kb_hit_order(1, "b", 1, "a"));
  EXPECT_FALSE(kb_hit_order(1, "a", 1, "a"));
  EXPECT_TRUE(kb_hit_order(0, "a", nan, "z"));
  EXPECT_FALSE(kb_hit_order(nan, "z", 0, "a"));
  EXPECT_TRUE(kb_hit_order(nan, "b", nan, "a"));
}

// The lazily sorted front, walked item by item as search walks it, is the fully sorted list's
// front, and always reaches past the run of equal scores at the walk (lists of many ties, NaN
// scores, and lengths around the chunk sizes).
TEST(KbScores, LazyFrontSortWalksAsTheFullSort) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::mt19937 rng(5);
  using Item = std::pair<double, int>;  // score, arrival
  // Empty ids leave the score alone to decide, so ties are equal both ways and `order` settles
  // them by arrival.
  auto higher = [](const Item& a, const Item& b) { return kb_hit_order(a.first, "", b.first, ""); };
  auto order = [&](const Item& a, const Item& b) {
    if (higher(a, b)) return true;
    if (higher(b, a)) return false;
    return a.second < b.second;
  };
  for (const size_t size : {0, 1, 63, 64, 65, 200, 1000}) {
    // The top value drawn becomes NaN: with 1 the scores are 0 or NaN, with 40 they are 0 to 39 or
    // NaN.
    for (const int scores : {1, 3, 40}) {
      std::vector<Item> list;
      for (size_t i = 0; i < size; ++i) {
        const int score = static_cast<int>(rng() % static_cast<unsigned>(scores + 1));
        list.emplace_back(score == scores ? nan : score, static_cast<int>(i));
      }
      std::shuffle(list.begin(), list.end(), rng);
      std::vector<Item> full = list;
      std::sort(full.begin(), full.end(), order);
      // Carried from one item to the next, so each call goes on from the part already sorted.
      size_t sorted = 0;
      for (size_t at = 0; at < list.size(); ++at) {
        kb_sort_through(list, sorted, at, higher, order);
        ASSERT_GT(sorted, at);
        // The last sorted item must score strictly lower than the one at the walk, unless the
        // whole list is sorted; a run of ties is then known to its end.
        ASSERT_TRUE(sorted == list.size() || higher(list[at], list[sorted - 1]))
            << size << " " << scores << " " << at;
        // Arrival numbers are unique within a list, so equal ones mean the same item, even among
        // ties.
        ASSERT_EQ(list[at].second, full[at].second) << size << " " << scores << " " << at;
      }
    }
  }
}

}  // namespace
}  // namespace quirlo
