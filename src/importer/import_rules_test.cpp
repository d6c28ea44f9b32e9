// The pure import rules, one table per rule.
#include "importer/import_rules.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

// Exactly 32 hex digits, the length the id rules test for; the dashed form below has 36
// characters. A change of length would make the cases built from them test something else.
const std::string kRuleId = "0123456789abcdef0123456789abcdef";
const std::string kUuid = "12345678-1234-1234-1234-123456789abc";

TEST(ImportPaths, NormalizesAndRejects) {
  // In "a/../../../etc/passwd.md" the first ".." removes "a", the next two find nothing to remove,
  // and "etc/passwd.md" is left. "./docs/../notes/ x .md" shows that segments are trimmed at their
  // ends only, so the space before ".md" stays. The last row pins that the skipped names are
  // matched with their case.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a\\b\\c.md", "a/b/c.md"},
      {"./docs/../notes/ x .md", "notes/x .md"},
      {"../../x.md", "x.md"},
      {"/x.md", "x.md"},
      {"a/../../../etc/passwd.md", "etc/passwd.md"},
      {"Photos/__MACOSX/a.md", std::nullopt},
      {".git/HEAD.md", std::nullopt},
      {"a/node_modules/b.md", std::nullopt},
      {"a/Thumbs.db", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"./", std::nullopt},
      {".GIT/a.md", ".GIT/a.md"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(normalize_import_path(path), expected) << path;
}

TEST(ImportPaths, SplitsExtensions) {
  // ".md" is all ending and leaves an empty stem. "a.md.txt" loses only its last ending.
  const std::vector<std::tuple<std::string, std::string, ImportKind>> cases = {
      {"Notes.MD", "Notes", ImportKind::text}, {"data.CSV", "data", ImportKind::table},
      {"a.md.txt", "a.md", ImportKind::text},  {"long.Markdown", "long", ImportKind::text},
      {".md", "", ImportKind::text},           {"x.json", "x.json", ImportKind::none},
  };
  for (const auto& [name, stem, kind] : cases) {
    ExtensionSplit split = split_import_extension(name);
    EXPECT_EQ(split.kind, kind) << name;
    // The stem is compared only where an ending was recognized.
    if (kind != ImportKind::none) EXPECT_EQ(split.stem, stem) << name;
  }
}

TEST(ImportPaths, CleansExportNames) {
  // The id with "g" as its last character is 32 bytes long but not all hex, so it stays a title.
  // "Tasks_all" has no id before its suffix and stays whole, while a bare id with "_all" is
  // untitled. In the row with U+2067 and U+2069 the id is found only because the controls are
  // removed before the suffix is looked for.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Project " + kRuleId + "  ", "Project"},
      {"Tasks " + kUuid, "Tasks"},
      {"Tasks " + kRuleId + "_all", "Tasks"},
      {"Tasks " + kRuleId + "_ALL", "Tasks"},
      {"Tasks_all", "Tasks_all"},
      {kRuleId, "无标题"},
      {kRuleId + "_all", "无标题"},
      {"0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcdeg"},
      {"   ", "无标题"},
      {" " + kRuleId, "无标题"},
      {"Plan", "Plan"},
      // Bidirectional controls are dropped, the rest of the name kept.
      {"report\u202Etxt.exe", "reporttxt.exe"},
      {"\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C", "无标题"},
      {"\u2067Tasks " + kRuleId + "\u2069", "Tasks"},
      {"عربي \u200Fنص", "عربي نص"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(clean_export_name(name), expected) << name;
  // The empty middle piece comes out as an untitled name, so the positions of the others don't
  // shift.
  EXPECT_EQ(clean_export_path("a//b"), (std::vector<std::string>{"a", "无标题", "b"}));
}

TEST(ImportPaths, PreparesEntries) {
  // Only the first entry is kept: "x.json" has no importable ending, and ".git/a.md" has no record
  // that would let its folder name pass as a page title.
  auto prepared = prepare_import_entries({{"Docs " + kRuleId + "/Plan " + kRuleId + ".md", "text"},
                                          {"x.json", "{}"},
                                          {".git/a.md", ""}});
  // An assertion that stops the test, because the reference below would be out of range on an
  // empty result.
  ASSERT_EQ(prepared.size(), 1u);
  const PreparedImportEntry& e = prepared[0];
  // `dir` and `stem_name` keep the ids, while the title, the parent titles and the key have them
  // taken off.
  EXPECT_EQ(e.dir, "Docs " + kRuleId);
  EXPECT_EQ(e.stem_name, "Plan " + kRuleId);
  EXPECT_EQ(e.title, "Plan");
  EXPECT_EQ(e.parent_titles, std::vector<std::string>{"Docs"});
  EXPECT_EQ(e.key, "docs/plan");
  EXPECT_EQ(e.depth, 2u);
  EXPECT_EQ(e.ext, "md");
  EXPECT_EQ(e.text, "text");
  EXPECT_TRUE(prepare_import_entries({{"Tasks " + kRuleId + "_all.csv", ""}})[0].is_all_table);
}

TEST(ImportPaths, OrdersEntriesByDepthKindAndPath) {
  // The input is out of order at each level. "a.md" would come first by path, but the kind is
  // compared before the path, so both tables precede it; the two deeper files come last, sorted by
  // path.
  auto prepared = prepare_import_entries(
      {{"b/c.md", ""}, {"a.md", ""}, {"t.csv", ""}, {"t_all.csv", ""}, {"a/z.md", ""}});
  std::stable_sort(prepared.begin(), prepared.end(), compare_import_entries);
  std::vector<std::string> order;
  for (const auto& e : prepared) order.push_back(e.path);
  EXPECT_EQ(order, (std::vector<std::string>{"t_all.csv", "t.csv", "a.md", "a/z.md", "b/c.md"}));
}

TEST(ImportPaths, SplitsMarkdownTitles) {
  // `icon` stands last so that rows without one can leave it out; it is then an empty string.
  struct Case {
    std::string fallback, text, title, body, icon;
  };
  // The first row passes through most steps at once: the byte order mark is dropped, blank lines
  // are passed over, the bold markup is removed from the title, and "\r\n" becomes "\n" in the
  // body. "Intro text" before "# Later" shows that only the first line that isn't blank can be the
  // title. With blank text the body comes back unchanged and the empty fallback gives way to the
  // untitled name.
  const std::vector<Case> cases = {
      {"F", "\xEF\xBB\xBF\n\n# **Weekly** review\r\nline one\r\nline two", "Weekly review",
       "line one\nline two"},
      {"Plan", "Intro text\n# Later", "Plan", "Intro text\n# Later"},
      {"Plan", "## Sub\nx", "Plan", "## Sub\nx"},
      {"Plan", "#Tight\nx", "Plan", "#Tight\nx"},
      {"", "  \n", "无标题", "  \n"},
      {"Plan", "# Doc " + kRuleId + "\n", "Doc", ""},
      // A leading emoji and a space give the icon.
      {"F", "# 📄 内部链接\nx", "内部链接", "x", "📄"},
      {"F", "# 🗃️ Tasks", "Tasks", "", "🗃️"},
      {"F", "# 👨‍👩‍👧 Family  plans", "Family  plans", "", "👨‍👩‍👧"},
      {"F", "# 📄📄 Two", "📄📄 Two", "", ""},
      {"F", "# 📄Tight", "📄Tight", "", ""},
      {"F", "# 📄", "📄", "", ""},
      {"F", "# © 2024", "© 2024", "", ""},
      {"F", "# 1 One", "1 One", "", ""},
  };
  for (const Case& c : cases) {
    TitleSplit split = split_markdown_title(c.fallback, c.text);
    EXPECT_EQ(split.title, c.title) << c.text;
    EXPECT_EQ(split.body, c.body) << c.text;
    EXPECT_EQ(split.icon, c.icon) << c.text;
  }
}

TEST(ImportLinks, ResolvesTargets) {
  // The query and the fragment are cut off and "%20" is decoded. A link starting with "/" ignores
  // the linking folder, and ".." stops at the root, so "Notes" with "../../../x.md" gives "x.md".
  // An empty result means the link names no file.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"Notes", "./Plan%20abc.md#section", "Notes/Plan abc.md"},
      {"Notes/Deep", "../../x.md?q=1", "x.md"},
      {"Notes", "../../../x.md", "x.md"},
      {"Notes", "/Other/y.md", "Other/y.md"},
      {"", "a\\b.md", "a/b.md"},
      {"Notes", "..", ""},
      {"", "  ", ""},
  };
  for (const auto& [folder, link, expected] : cases)
    EXPECT_EQ(resolve_relative_link_target(folder, link), expected) << link;
  // A cut-off escape such as "%2" stays as written. A lone FF byte is not valid UTF-8 and becomes
  // U+FFFD, the replacement character.
  EXPECT_EQ(percent_decode_lossy("a%20b%2"), "a b%2");
  EXPECT_EQ(percent_decode_lossy("%ff"), "\xEF\xBF\xBD");
}

// Each page is registered under different tables: the plan by stem, key and file name, the tasks
// by stem only, the live page by title only. A link to one of the latter two can thus be found in
// one way alone. The table keys are lower-case, while the links in the cases are not.
PageTables link_tables() {
  PageTables t;
  ImportPageRef plan{"p1", "Plan <&> \"q\"", "📄", false};
  ImportPageRef tasks{"db1", "Tasks", "🗃️", false};
  ImportPageRef live{"live", "Live Page", "⭐", false};
  t.by_stem["notes/plan " + kRuleId] = plan;
  t.by_key["notes/plan"] = plan;
  t.by_file_name["plan " + kRuleId] = plan;
  t.by_stem["tasks " + kRuleId] = tasks;
  t.by_title["live page"] = live;
  return t;
}

// Builds a link still to be rewritten, its target in data-md-rel-href. `href` goes in unescaped,
// so a quote in it would end the attribute early.
std::string anchor(const std::string& href) {
  return "<a class=\"nb-inline-link\" data-md-rel-href=\"" + href + "\" href=\"#\">x</a>";
}

TEST(ImportLinks, RewritesAnchorsToPageLinks) {
  const PageTables tables = link_tables();
  // The angle brackets and the ampersand of the title are escaped, while its quotes may stay,
  // since the title stands in text and not in an attribute.
  const std::string plan_link =
      "<a href=\"#\" data-page-id=\"p1\" class=\"nb-wiki-link\">📄 Plan &lt;&amp;&gt; \"q\"</a>";
  struct Case {
    std::string html, page, folder, expected;
    uint32_t count;
  };
  // An anchor that isn't rewritten must come back byte for byte with a count of 0. That holds for
  // a link to the page itself ("p1" in "p1"), a target that isn't found, an ending that isn't
  // imported, and a tag that never closes.
  const std::vector<Case> cases = {
      {"see " + anchor("Plan%20" + kRuleId + ".md") + ".", "other", "Notes",
       "see " + plan_link + ".", 1},
      {anchor("Plan " + kRuleId + ".md"), "p1", "Notes", anchor("Plan " + kRuleId + ".md"), 0},
      {anchor("../Tasks%20" + kRuleId + ".csv"), "x", "Notes",
       "<a href=\"#\" data-page-id=\"db1\" class=\"nb-wiki-link\">🗃️ Tasks</a>", 1},
      {anchor("Live%20Page.md"), "x", "",
       "<a href=\"#\" data-page-id=\"live\" class=\"nb-wiki-link\">⭐ Live Page</a>", 1},
      {anchor("x.pdf"), "x", "", anchor("x.pdf"), 0},
      {anchor("missing.md"), "x", "", anchor("missing.md"), 0},
      {"<a data-md-rel-href=\"Live%20Page.md\" no end", "x", "",
       "<a data-md-rel-href=\"Live%20Page.md\" no end", 0},
      {"plain text", "x", "", "plain text", 0},
  };
  for (const Case& c : cases) {
    RewrittenLinks out = rewrite_relative_md_links(c.html, c.page, c.folder, tables);
    EXPECT_EQ(out.html, c.expected) << c.html;
    EXPECT_EQ(out.count, c.count) << c.html;
  }
}

TEST(ImportLinks, EscapesIconAndIdOfLivePages) {
  PageTables tables;
  // The id lands inside a quoted attribute, so its quote must become an entity or it would end the
  // attribute. The icon lands in text, where its angle brackets must be escaped to show as
  // characters instead of forming an element.
  tables.by_title["evil"] = {"a\"b", "Evil", "<img src=x onerror=alert(1)>", false};
  RewrittenLinks out = rewrite_relative_md_links(anchor("evil.md"), "x", "", tables);
  EXPECT_EQ(out.html,
            "<a href=\"#\" data-page-id=\"a&quot;b\" class=\"nb-wiki-link\">&lt;img src=x "
            "onerror=alert(1)&gt; Evil</a>");
}

TEST(ImportLinks, ResolvesImages) {
  using namespace std::string_literals;
  // Keys are lower-case paths from the import's root, yet folders and sources are given in mixed
  // case, so the lookup has to lower them.
  const ImportImageMap images = {{"notes/img/a b.png", "data:image/png;base64,AA=="s},
                                 {"top.png", "data:image/png;base64,BB=="s},
                                 {"site/media/a.png", "data:image/png;base64,DD=="s}};
  // Keyed by path with export ids taken off: "pic.png" in the folder "Docs" plus an id is found
  // here as "docs/pic.png", as `images` has no such path.
  const ImportImageMap cleaned = {{"docs/pic.png", "data:image/png;base64,CC=="s}};
  // A source with a scheme is never looked up, in whatever case the scheme is written.
  // "/media/a.png" from "Site/guide/deep" misses at the import's root and is then found under
  // "site", the first segment of the folder. Without the slash it is relative to the deep folder
  // and finds nothing.
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
      {"Notes", "img/a%20b.png", "data:image/png;base64,AA=="},
      {"Notes", "https://x/top.png", std::nullopt},
      {"Notes", "DATA:image/png;base64,x", std::nullopt},
      {"Notes", "blob:abc", std::nullopt},
      {"Docs " + kRuleId, "pic.png", "data:image/png;base64,CC=="},
      {"Elsewhere", "/top.png", "data:image/png;base64,BB=="},
      {"Notes", "none.png", std::nullopt},
      {"Site/guide/deep", "/media/a.png", "data:image/png;base64,DD=="},
      {"Site/guide/deep", "media/a.png", std::nullopt},
  };
  for (const auto& [folder, source, expected] : cases)
    EXPECT_EQ(resolve_import_image(images, cleaned, folder, source), expected) << source;
}

TEST(CsvReading, ReadsCellsAndLines) {
  using Lines = std::vector<std::vector<std::string>>;
  // A line ends at "\r\n", "\n" or a lone "\r", but a line break inside quotes belongs to the
  // cell. A doubled quote inside quotes stands for one, and a quote in the middle of an unquoted
  // cell is kept. Text after a closing quote joins the cell, so the quoted "ab" followed by cd
  // reads as "abcd". A quote left open runs to the end of the text.
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"", {}},
      {" , ,\n,,,\r\n", {}},
      {"\xEF\xBB\xBF"
       "a,b\r\n1,2\r3,4",
       {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
      {"a\n,,,\nb\n", {{"a"}, {"b"}}},
      {"\"x \"\"q\"\", y\nz\"\n", {{"x \"q\", y\nz"}}},
      {"  \"x\"  ,b", {{"x", "b"}}},
      {"\"ab\"cd,e\"f", {{"abcd", "e\"f"}}},
      {"\"open", {{"open"}}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(read_csv_lines(text), lines) << text;
}

TEST(CsvReading, ParsesDates) {
  // Accepted are year-first dates with dashes or slashes, English month names before the day, and
  // the Chinese form; a time or weekday behind the date is ignored. Single digits are padded:
  // "2024/3/5 10:00" gives "2024-03-05". Forms with the day or month number first, dots between
  // the parts or a two-digit year give no date.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"2024-03-05", "2024-03-05"},           {"2024/3/5 10:00", "2024-03-05"},
      {"2024-03-05T10:30:00Z", "2024-03-05"}, {"March 5, 2024", "2024-03-05"},
      {"sept 5, 2024 10:00", "2024-09-05"},   {"Dec 25, 1999", "1999-12-25"},
      {"2024年3月5日", "2024-03-05"},         {"2024 年 03 月 05 日 星期二", "2024-03-05"},
      {"2024年3月5日下午", "2024-03-05"},     {"2024-1-1", "2024-01-01"},
      {"2024-02-31", "2024-02-31"},           {"24-1-1", std::nullopt},
      {"2024-13-01", std::nullopt},           {"1899-12-31", std::nullopt},
      {"3 March, 2024", std::nullopt},        {"03/05/2024", std::nullopt},
      {"2024.03.05", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_import_date(text), expected) << text;
}

TEST(CsvReading, TypesColumns) {
  struct Case {
    std::string header;
    std::vector<std::string> values;
    std::string type;
  };
  std::vector<std::string> thirteen, twelve, unique;
  // Each value goes in twice, so the number of distinct values is what separates the two lists: 13
  // in 26 cells must stay text, while 12 in 24 cells become a select.
  for (int i = 0; i < 13; ++i) thirteen.insert(thirteen.end(), 2, "v" + std::to_string(i));
  for (int i = 0; i < 12; ++i) twelve.insert(twelve.end(), 2, "v" + std::to_string(i));
  // Five values without a repeat. The same cells give a select under "Priority" but text under
  // "Owner", so there the header decides.
  for (int i = 0; i < 5; ++i) unique.push_back("u" + std::to_string(i));
  // The header "Status" is enough even without cells. "0" and "1" count as numbers, not as a
  // checkbox, and one cell that doesn't fit, such as "1,5", turns a number column into text. In
  // "Long" the values repeat as in a select, but 29 characters are too many for an option.
  const std::vector<Case> cases = {
      {"Status", {}, "status"},
      {"状态", {"x"}, "status"},
      {"Done", {"yes", "No", "✅"}, "checkbox"},
      {"N", {"12", "-3", "4.50"}, "number"},
      {"Bits", {"0", "1"}, "number"},
      {"Bad", {"1,5", "2"}, "text"},
      {"When", {"2024-03-05", "2024/3/5 10:00", "March 5, 2024", "2024年3月5日"}, "date"},
      {"Link", {"https://a", "HTTP://b"}, "url"},
      {"Many", thirteen, "text"},
      {"Few", twelve, "select"},
      {"Priority", unique, "select"},
      {"Owner", unique, "text"},
      {"Long", {std::string(29, 'x'), std::string(29, 'x'), "a", "a"}, "text"},
      {"Empty", {}, "text"},
  };
  for (const Case& c : cases) {
    // The column under test is the second one, because the first becomes the title column here
    // whatever it holds.
    std::vector<std::vector<std::string>> lines = {{"Name", c.header}};
    for (const std::string& v : c.values) lines.push_back({"row", v});
    std::vector<CsvColumn> columns = type_csv_columns(lines);
    // Stops the test here, since both columns are indexed below.
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].type, "title");
    EXPECT_EQ(columns[1].type, c.type) << c.header;
  }
  std::vector<CsvColumn> blank = type_csv_columns({{"A", "", "Status"}});
  // A blank header is named by its position counted from one, so index 1 becomes "列 2".
  EXPECT_EQ(blank[1].name, "列 2");
  // A status column without any cells still gets three default options, in this order.
  EXPECT_EQ(blank[2].labels, (std::vector<std::string>{"待处理", "进行中", "已完成"}));
}

TEST(CsvReading, ColoursOptions) {
  // A known word decides before the position does: "Done" is green at position 0 and at 9. The
  // word may be part of a longer label, so "Unblocked" takes the colour of "Blocked" and "Not done
  // yet" that of "Done". Labels without a known word, such as "x" and "y", get their colour from
  // the position.
  const std::vector<std::tuple<std::string, std::string, size_t, std::string>> cases = {
      {"status", "Done", 0, "green"},    {"status", "In progress", 1, "blue"},
      {"status", "Blocked", 2, "red"},   {"status", "Later", 3, "purple"},
      {"status", "Unblocked", 0, "red"}, {"status", "Not done yet", 0, "green"},
      {"status", "待处理", 0, "gray"},   {"select", "Done", 9, "green"},
      {"select", "x", 8, "blue"},        {"select", "y", 7, "teal"},
  };
  for (const auto& [type, label, position, colour] : cases)
    EXPECT_EQ(option_colour(type, label, position), colour) << label;
}

}  // namespace
}  // namespace quirlo
