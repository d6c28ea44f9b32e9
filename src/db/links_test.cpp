/*
 * Checks clipping of excerpts, reading and writing of wiki links, and the page_links rows a
 * rebuild leaves. Cases that need text alone call the functions directly. The others fill a test
 * workspace with pages and blocks, run the rebuild and read the rows back from the table. The
 * PageLinks fixture shares one map from title to page id: it turns {Title} markers into ids on the
 * way in and ids into titles on the way out, so a page must be in the map before a block names it.
 */
#include "db/links.h"

#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "support/workspace.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

TEST(ClipExcerpt, CutsAtCharactersNotBytes) {
  const std::string forty = std::string(40, 'x');
  // The letters change at 100 so that a cut at the wrong place shows in the result. With "b" added
  // the text has 141 characters, and only that last one gives way to the mark.
  const std::string hundred_forty = std::string(100, 'a') + std::string(40, 'z');
  struct Case {
    std::string text;
    size_t limit;
    std::string expected;
  };
  // Trimming comes before counting: the ideographic space and the trailing blanks do not use up
  // the limit of 140. The Chinese characters take three bytes each, so a limit of 3 must keep nine
  // bytes.
  const Case cases[] = {
      {"  \n", 140, ""},
      {"\u3000" + hundred_forty + "  ", 140, hundred_forty},
      {hundred_forty + "b", 140, hundred_forty + "…"},
      {"栖页栖页", 3, "栖页栖…"},
      {"栖页栖", 3, "栖页栖"},
  };
  for (const Case& c : cases) EXPECT_EQ(clip_excerpt(c.text, c.limit), c.expected) << c.text;
}

// The title each link names: its last reading.
std::vector<std::string> wiki_titles(std::string_view text) {
  std::vector<std::string> titles;
  // back() relies on every returned link having at least one reading. For "[[Plan # Goals ]]" the
  // last one is "Plan".
  for (const WikiLink& link : extract_wiki_titles(text)) titles.push_back(link.readings.back());
  return titles;
}

TEST(ExtractWikiTitles, Rules) {
  struct Case {
    std::string text;
    std::vector<std::string> titles;
  };
  // The first "[[" opens the link and a later "[[" before the close is plain text, hence "open
  // [[inner". Blanks are trimmed before the line feed check: "[[ trailing\n]]" stays, while
  // "[[one\ntwo]]" is dropped.
  const Case cases[] = {
      {"see [[ Alpha ]] and [[Beta]][[Alpha]]", {"Alpha", "Beta", "Alpha"}},
      {"[[]] [[   ]] [[\u3000]]", {}},
      {"[[one\ntwo]] [[ok]]", {"ok"}},
      {"[[ trailing\n]]", {"trailing"}},
      {"[[done]] [[open and ]", {"done"}},
      {"[[open [[inner]]", {"open [[inner"}},
      {"no brackets", {}},
      // A label and a heading do not change the target.
      {"[[ 表格视图 |表格]] [[创建 Base#嵌入数据库|嵌入]] [[Plan # Goals ]]",
       {"表格视图", "创建 Base", "Plan"}},
      {"[[a#b|c]] [[|label]] [[#heading]] [[x|y|z]]", {"a", "x"}},
      // Marks of the title written behind a backslash.
      {R"([[C\# 入门]] [[A\|B 对比|标签]] [[C:\dir\]] [[a\\#b]])",
       {"C# 入门", "A|B 对比", "C:\\dir\\", "a\\#b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wiki_titles(c.text), c.titles) << c.text;
}

TEST(ExtractWikiTitles, WholeReadingsComeFirst) {
  struct Case {
    std::string inner;
    std::vector<std::string> readings;
    std::string heading;
    std::string label;
    bool cut_at_heading;
  };
  // Readings run from the whole text to the shortest cut: at the first "|", then at the last "#",
  // then at the first. So "C# 入门#第一节|标签" has four readings, while its heading is all that follows
  // the first "#". A "#" behind a backslash cuts nothing and loses the backslash.
  const Case cases[] = {
      {"Issue #42", {"Issue #42", "Issue"}, "42", "", true},
      {"Issue #42|第 42 号", {"Issue #42|第 42 号", "Issue #42", "Issue"}, "42", "第 42 号", true},
      {"A|B 对比", {"A|B 对比", "A"}, "", "B 对比", false},
      {"C# 入门#第一节|标签",
       {"C# 入门#第一节|标签", "C# 入门#第一节", "C# 入门", "C"},
       "入门#第一节",
       "标签",
       true},
      {"Getting started {\\#start}", {"Getting started {#start}"}, "", "", false},
      {"Plan", {"Plan"}, "", "", false},
  };
  for (const Case& c : cases) {
    std::optional<WikiLink> link = read_wiki_link(c.inner);
    // The optional is empty when the text gives no link, so the test must stop here before the
    // reads below.
    ASSERT_TRUE(link) << c.inner;
    EXPECT_EQ(link->readings, c.readings) << c.inner;
    EXPECT_EQ(link->heading, c.heading) << c.inner;
    EXPECT_EQ(link->label, c.label) << c.inner;
    EXPECT_EQ(link->cut_at_heading, c.cut_at_heading) << c.inner;
  }
}

TEST(WikiLinkMarkdown, TitlesComeBackWhole) {
  for (const std::string title :
       {"C# 入门", "Issue #42", "A|B 对比", "Getting started {#start}", "Box<T> 与 Rc<T>",
        "C:\\dir", "a\\#b", "Plan", "a]]b", "列表[1]", "[草稿] 计划", "x[[y", "末尾\\", "a\\]",
        "\\\\", "a \\ b", "] ]", "学习 笔记"}) {
    for (const std::string heading : {"", "第一节 #2", "a]]", "b\\"}) {
      for (const std::string label : {"标签", "[x]]", "y\\", ""}) {
        // The extra "]]" after the link catches a closing pair that was misread: the link would
        // then run on to this later pair and its parts would no longer match.
        const std::string written = "前 " + wiki_link_markdown(title, heading, label) + " 后]]";
        std::vector<WikiLink> links = extract_wiki_titles(written);
        ASSERT_EQ(links.size(), 1u) << written;
        EXPECT_EQ(links[0].readings.back(), title) << written;
        EXPECT_EQ(links[0].heading, heading) << written;
        EXPECT_EQ(links[0].label, label) << written;
      }
    }
  }
  // A label that differs from the title only in case is left out.
  EXPECT_EQ(wiki_link_markdown("C# 入门", "", "c# 入门"), "[[C\\# 入门]]");
  // The blank after the label's last backslash keeps that backslash apart from the closing
  // brackets; reading trims it away again.
  EXPECT_EQ(wiki_link_markdown("a]]", "", "末尾\\"), "[[a\\]\\]|末尾\\ ]]");
}

// Links written before "]" was escaped read as they did.
TEST(WikiLinkMarkdown, EarlierFilesReadAsBefore) {
  // Here "\\#" gives one backslash and a "#" that does not cut, and a backslash before an ordinary
  // letter stays. In "[[a]]]" the first two brackets close the link and the third is left outside.
  // A single backslash right before "]]" does not stop the pair from closing.
  const std::pair<std::string, std::string> cases[] = {
      {"[[a\\\\#b]]", "a\\#b"},  // the title "a\#b"
      {"[[C:\\dir]]", "C:\\dir"},
      {"[[a]b]]", "a]b"},
      {"[[x[y]]", "x[y"},
      {"[[a]]]", "a"},
      {"[[C:\\dir\\]] [[x]]", "C:\\dir\\"},  // a title ending in a backslash
      {"[[T#第一节\\]]", "T"},
  };
  for (const auto& [text, title] : cases) {
    std::vector<WikiLink> links = extract_wiki_titles(text);
    ASSERT_FALSE(links.empty()) << text;
    EXPECT_EQ(links[0].readings.back(), title) << text;
  }
}

// No time is measured: a slower scan would show only as a very long run, while the assertions
// check the result.
TEST(ExtractWikiTitles, HostileInputStaysLinear) {
  // Each of these would take minutes if every "[[" rescanned the rest of the text.
  std::string unclosed;
  for (int i = 0; i < 200000; ++i) unclosed += "[[";
  EXPECT_TRUE(extract_wiki_titles(unclosed + "x]").empty());
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "[[t]]";
  // The unclosed "[[" at the end stops the scan but keeps the 100000 links already found.
  EXPECT_EQ(extract_wiki_titles(many + "[[").size(), 100000u);
}

// A workspace with a source page and named targets; block texts name pages as {Title}.
class PageLinks : public ::testing::Test {
 protected:
  PageLinks() {
    source_ = ws_.add_page("Home Base");
    // The titles cover the word rules: "A" is a single character, "Project ab" and "cd notes" hold
    // a short last and first word, and "My Home Base" ends with the source page's own title.
    for (const char* title :
         {"Alpha", "A", "Project ab", "cd notes", "Beta", "Gamma", "My Home Base"}) {
      ids_[title] = ws_.add_page(title);
    }
    ids_["Trashed"] = ws_.add_page("Trashed", "", true);
    // The source is in the map too, so a row pointing from the page to itself would show up by
    // name.
    ids_["Home Base"] = source_;
  }

  std::string with_ids(std::string text) const {
    for (const auto& [title, id] : ids_) {
      const std::string marker = "{" + title + "}";
      // The search restarts after each replacement, which ends only because an id does not contain
      // the marker it replaces. Braces around anything but a known title, as in JSON props, stay
      // as they are.
      for (size_t at; (at = text.find(marker)) != std::string::npos;)
        text.replace(at, marker.size(), id);
    }
    return text;
  }

  std::string add_block(const std::string& type, const std::string& content,
                        const std::string& plain, const std::string& props = "{}",
                        int64_t order = 0) {
    // Only content and props have their markers replaced. The plain text is stored as given, so a
    // title such as "入门 {#start}" can be written there.
    return ws_.add_block(source_, type, with_ids(content), plain, with_ids(props), order);
  }

  // Target title to excerpt for the source page's rows.
  std::map<std::string, std::string> links() {
    // The map is turned round to name targets. A target missing from it lands under the empty
    // title, so an unexpected row still fails the comparison.
    std::map<std::string, std::string> titles_by_id;
    for (const auto& [title, id] : ids_) titles_by_id[id] = title;
    auto stmt = ws_.conn().prepare(
        "SELECT target_page_id, excerpt FROM page_links WHERE source_page_id = ?1");
    stmt->bind(1, source_);
    std::map<std::string, std::string> out;
    while (stmt->step().value()) out[titles_by_id[stmt->text(0).value()]] = stmt->text(1).value();
    return out;
  }

  // The titles come out of a std::map in byte order, so expected lists must be sorted that way:
  // "Only folder" stands before "note". EXPECT is used because ASSERT cannot return from a
  // function with a result.
  std::vector<std::string> rebuild_and_list_targets() {
    Status status = rebuild_page_links(ws_.conn(), source_);
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().text());
    std::vector<std::string> targets;
    for (const auto& [title, excerpt] : links()) targets.push_back(title);
    return targets;
  }

  testing::TestWorkspace ws_;
  std::string source_;
  // Page id by title, or by a made-up key where two pages share a title.
  std::map<std::string, std::string> ids_;
};

TEST_F(PageLinks, TitlesHoldingMarks) {
  for (const char* title :
       {"Issue #41", "Issue #42", "Issue", "C# 入门", "A|B 对比", "入门 {#start}"})
    ids_[title] = ws_.add_page(title);
  struct Case {
    const char* text;
    std::vector<std::string> targets;
  };
  // "[[issue #42|第 42 号]]" finds no page by its whole text, so the reading without the label is
  // tried and matches in any case. "[[C#]]" is cut to "C", which must not reach "C# 入门" by its
  // first word.
  const Case cases[] = {
      // A whole title wins over the same text cut at "#".
      {"[[Issue #42]]", {"Issue #42"}},
      {"[[issue #42|第 42 号]]", {"Issue #42"}},
      // A title cut at "#" is matched whole, never taken for the first words of another.
      {"[[Issue #43]]", {"Issue"}},
      {"[[C#]]", {}},
      {"[[A|B 对比]] [[入门 {#start}]]", {"A|B 对比", "入门 {#start}"}},
      {R"([[C\# 入门]] [[A\|B 对比#x|y]] [[入门 {\#start}]])",
       {"A|B 对比", "C# 入门", "入门 {#start}"}},
  };
  for (const Case& c : cases) {
    // Old blocks must go, or their links would join the next case. The rows need no clearing,
    // since each rebuild replaces them.
    ASSERT_TRUE(ws_.conn().exec("DELETE FROM blocks").ok());
    add_block("paragraph", "", c.text);
    EXPECT_EQ(rebuild_and_list_targets(), c.targets) << c.text;
  }
  // With "Issue" gone, the cut title has no whole match left, and "Issue #41" and "Issue #42" must
  // not be taken for it although they begin with that word.
  ASSERT_TRUE(ws_.conn().exec("DELETE FROM pages WHERE title = 'Issue'").ok());
  ASSERT_TRUE(ws_.conn().exec("DELETE FROM blocks").ok());
  add_block("paragraph", "", "[[Issue #43]]");
  EXPECT_EQ(rebuild_and_list_targets(), std::vector<std::string>{});
}

TEST_F(PageLinks, TargetsFoundInOneBlock) {
  struct Case {
    const char* name;
    const char* type;
    const char* content;
    const char* plain;
    const char* props;
    std::vector<std::string> targets;  // sorted titles
  };
  // Plain text and the text of the HTML are read as one run, plain text first, which is how "[[My"
  // and "Home Base]]" make one title. Anchors are read from the markup alone, and an anchor left
  // open does not undo those before it.
  const Case cases[] = {
      {"double-quoted anchor with spaces",
       "paragraph",
       R"(<a class="nb-wiki-link" data-page-id=" {Alpha} ">x</a>)",
       "x",
       "{}",
       {"Alpha"}},
      {"single-quoted anchor", "paragraph", "<a data-page-id='{Beta}'>b</a>", "b", "{}", {"Beta"}},
      {"self, trashed and unknown ids",
       "paragraph",
       R"(<a data-page-id="{Home Base}"></a><a data-page-id="{Trashed}"></a><a data-page-id="nope"></a>)",
       "",
       "{}",
       {}},
      {"anchor without closing quote ends the pass",
       "paragraph",
       R"(<a data-page-id="{Alpha}"></a><a data-page-id="{Beta})",
       "",
       "{}",
       {"Alpha"}},
      {"anchor case and marker case matter",
       "paragraph",
       R"(<a DATA-PAGE-ID="{Alpha}"></a>)",
       "",
       "{}",
       {}},
      {"wiki title trimmed, any case", "paragraph", "", "see [[  ALPHA ]]", "{}", {"Alpha"}},
      {"labelled and heading links",
       "paragraph",
       "",
       "[[Alpha|the first]] [[beta#Part 2]]",
       "{}",
       {"Alpha", "Beta"}},
      {"one character matches exactly only", "paragraph", "", "[[a]] [[p]]", "{}", {"A"}},
      {"two characters match a last word", "paragraph", "", "[[AB]]", "{}", {"Project ab"}},
      {"two characters match a first word", "paragraph", "", "[[cd]]", "{}", {"cd notes"}},
      {"partial word does not match", "paragraph", "", "[[Alp]] [[proj]]", "{}", {}},
      {"trashed title does not match", "paragraph", "", "[[Trashed]]", "{}", {}},
      {"line feed, blanks and unclosed",
       "paragraph",
       "",
       "[[Al\npha]] [[]] [[ ]] [[Beta]] [[Gamma",
       "{}",
       {"Beta"}},
      {"wiki link only in the HTML text",
       "paragraph",
       "<p>[[Gamma]]</p>",
       "shown text",
       "{}",
       {"Gamma"}},
      {"wiki link begun in the text and closed in the HTML text",
       "paragraph",
       "<p>Home Base]]</p>",
       "see [[My",
       "{}",
       {"My Home Base"}},
      {"code links by title, not by anchor",
       "code",
       R"([[Alpha]] <a data-page-id="{Beta}">)",
       "",
       "{}",
       {"Alpha"}},
      {"math text from plain text when content is empty", "math", "", "[[Beta]]", "{}", {"Beta"}},
      {"table cells: anchors in HTML, wiki links in text",
       "table",
       "",
       "",
       R"({"headers":["<a data-page-id='{Alpha}'>A</a>"],"rows":[["x","<b>[[Gamma]]</b>"]]})",
       {"Alpha", "Gamma"}},
      {"anchors in cells of a non-table are ignored",
       "paragraph",
       "",
       "",
       R"({"rows":[["<a data-page-id='{Alpha}'>A</a>"]]})",
       {}},
      {"toggle children",
       "toggle",
       "Heading",
       "Heading",
       R"({"childrenText":"see [[gamma]]"})",
       {"Gamma"}},
      {"own title skips the source but finds a longer title",
       "paragraph",
       "",
       "[[Home Base]]",
       "{}",
       {"My Home Base"}},
      {"anchor and wiki link to the same page",
       "paragraph",
       R"(<a data-page-id="{Beta}">[[Beta]]</a>)",
       "[[Beta]]",
       "{}",
       {"Beta"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ws_.conn().exec("DELETE FROM blocks").ok());
    add_block(c.type, c.content, c.plain, c.props);
    EXPECT_EQ(rebuild_and_list_targets(), c.targets) << c.name;
  }
}

// A folder page of an import and a note share a title: a wiki link, labelled or not, goes to the
// note, whichever was made first; a folder page alone is still reached.
TEST_F(PageLinks, WikiLinksPreferANoteOverAFolderPage) {
  // The folder page is made before the note, so picking the first page of that title would give
  // the wrong target.
  ids_["folder"] = ws_.add_page("导入笔记");
  ids_["Only folder"] = ws_.add_page("Only folder");
  ids_["note"] = ws_.add_page("导入笔记");
  ASSERT_TRUE(ws_.conn()
                  .exec("UPDATE pages SET icon = '📁' WHERE id IN ('" + ids_["folder"] + "', '" +
                        ids_["Only folder"] + "')")
                  .ok());
  add_block("paragraph", "", "[[导入笔记|看这里]] [[only folder#x]]");
  EXPECT_EQ(rebuild_and_list_targets(), (std::vector<std::string>{"Only folder", "note"}));
}

TEST_F(PageLinks, ExcerptComesFromTheFirstLinkingBlock) {
  // With its leading blanks trimmed, this block's text has exactly 140 characters before "
  // [[Gamma]]", so the whole link falls to the cut.
  const std::string exact(140, 'e');
  // The blocks are added against their order values: Alpha is linked from orders 1 and 0, and the
  // excerpt must come from order 0, the one added later.
  add_block("paragraph", "", "  " + exact + " [[Gamma]]", "{}", 2);
  add_block("paragraph", "", "second [[Alpha]]", "{}", 1);
  add_block("paragraph", "", "first [[Alpha]] [[Beta]]", "{}", 0);
  add_block("paragraph", R"(<a data-page-id="{A}"></a>)", std::string(136, 'f') + " end", "{}", 3);
  rebuild_and_list_targets();
  auto rows = links();
  EXPECT_EQ(rows["Alpha"], "first [[Alpha]] [[Beta]]");
  EXPECT_EQ(rows["Beta"], "first [[Alpha]] [[Beta]]");
  EXPECT_EQ(rows["Gamma"], exact + "…");
  EXPECT_EQ(rows["A"], std::string(136, 'f') + " end");  // exactly 140
}

TEST_F(PageLinks, RebuildReplacesOnlyTheSourceRows) {
  std::string block = add_block("paragraph", "", "[[Alpha]] [[Beta]]");
  const std::string& other = ids_["Gamma"];
  ws_.add_block(other, "paragraph", "", "[[Alpha]]");
  // Gamma's row has to exist before the source is rebuilt, or the final count could not show that
  // it survived.
  ASSERT_TRUE(rebuild_page_links(ws_.conn(), other).ok());
  EXPECT_EQ(rebuild_and_list_targets(), (std::vector<std::string>{"Alpha", "Beta"}));

  // Without blocks the page loses every outgoing row; other pages keep theirs.
  ASSERT_TRUE(ws_.conn().exec("DELETE FROM blocks WHERE id = '" + block + "'").ok());
  EXPECT_TRUE(rebuild_and_list_targets().empty());
  EXPECT_EQ(query_single_count(ws_.conn(), "SELECT COUNT(*) FROM page_links").value(), 1);
}

TEST_F(PageLinks, HostileBlockTextStaysLinear) {
  std::string text;
  // Each repeat opens a wiki link that is not closed, and its quote ends the attribute value begun
  // by the repeat before, so both readers meet 100000 starts.
  for (int i = 0; i < 100000; ++i) text += "[[data-page-id=\"";
  add_block("paragraph", text, text);
  EXPECT_TRUE(rebuild_and_list_targets().empty());
}

// Wiki titles resolved as by reading every live page in table order: an exact title first, else
// the first title that starts or ends with the wanted one as a word group.
std::string resolve_by_reading_every_page(Connection& conn, const std::string& source,
                                          const std::string& title) {
  const std::string wanted = to_lower(trim_white_space(title));
  std::vector<std::pair<std::string, std::string>> pages;
  Statement stmt =
      conn.prepare("SELECT id, title FROM pages WHERE is_trashed = 0 ORDER BY rowid").value();
  while (stmt.step().value()) {
    // A page does not link to itself, so its own title has to find another page or none.
    if (stmt.text(0).value() == source) continue;
    pages.emplace_back(stmt.text(0).value(), to_lower(trim_white_space(stmt.text(1).value())));
  }
  // All pages are tried for an exact title before any word match, so a later exact title beats an
  // earlier partial one.
  for (const auto& [id, key] : pages) {
    if (key == wanted) return id;
  }
  // Characters are counted, not bytes: a single Chinese character is also too short for a word
  // match.
  if (count_code_points(wanted) < 2) return "";
  for (const auto& [id, key] : pages) {
    // The added blank keeps matches to whole words: "map" finds "road map" but would not find
    // "roadmap".
    if (key.ends_with(" " + wanted) || key.starts_with(wanted + " ")) return id;
  }
  return "";
}

TEST(PageLinksGenerated, TitlesResolveAsOverEveryLivePage) {
  testing::TestWorkspace ws;
  const std::vector<std::string> words = {"Plan",      "plan",   "Alpha",    "a",
                                          "Road Map",  "road",   "İstanbul", "项目",
                                          "项目 计划", " Beta ", "map"};
  // The fixed seed gives the same titles on each run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 rng(3);
  auto pick = [&] {
    return words[std::uniform_int_distribution<size_t>(0, words.size() - 1)(rng)];
  };
  // One transaction around the 2100 inserts spares a commit for each page.
  ASSERT_TRUE(ws.conn().exec("BEGIN").ok());
  for (int i = 0; i < 2100; ++i) {
    // Most titles hold "a", so that title has too many candidates for the index.
    std::string title = i % 5 == 0 ? pick() : pick() + " " + pick() + (i % 7 ? " a" : "");
    ws.add_page(title, "", i % 11 == 0);
  }
  ASSERT_TRUE(ws.conn().exec("COMMIT").ok());
  // The source is itself called "Plan", so "plan" and "PLAN" must resolve to some other page.
  const std::string source = ws.add_page("Plan");
  std::vector<std::string> titles = {
      "plan", "PLAN", "a",       "Road",    "map",   "road map", "i̇stanbul", "项目",
      "计划", "beta", "nothing", "alpha a", "Map a", "Beta ",    "ALPHA",    "项目 计划"};
  std::string text;
  for (const std::string& title : titles) text += "[[" + title + "]] ";
  ws.add_block(source, "paragraph", text, text);
  ASSERT_TRUE(rebuild_page_links(ws.conn(), source).ok());

  // Sets are compared because several spellings reach one page: "plan" and "PLAN" share a target.
  std::set<std::string> expected;
  for (const std::string& title : titles) {
    std::string target = resolve_by_reading_every_page(ws.conn(), source, title);
    if (!target.empty()) expected.insert(target);
  }
  std::set<std::string> stored;
  Statement rows =
      ws.conn().prepare("SELECT target_page_id FROM page_links WHERE source_page_id = ?1").value();
  rows.bind(1, source);
  while (rows.step().value()) stored.insert(rows.text(0).value());
  EXPECT_EQ(stored, expected);
  // Two nearly empty sets would also be equal; this makes sure the titles really reached a spread
  // of pages.
  EXPECT_GE(expected.size(), 8u);
}

TEST_F(PageLinks, StatementFailureIsReported) {
  add_block("paragraph", "", "[[Alpha]]");
  // Without the table the rebuild cannot store its rows, and the database error must reach the
  // caller, who rolls the transaction back on it.
  ASSERT_TRUE(ws_.conn().exec("DROP TABLE page_links").ok());
  Status status = rebuild_page_links(ws_.conn(), source_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), ErrorKind::Sqlite);
}

}  // namespace
}  // namespace quirlo
