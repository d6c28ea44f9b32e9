// Searching mounted folders on disk: which notes are found, in which order, what each hit shows,
// and where the walk stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include "folders/folder_test_support.h"

namespace quirlo::testing {
namespace {

// Needed for characters such as "İ" that take more than one byte, which the count constructor of
// std::string cannot repeat.
std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

namespace fs = std::filesystem;

using Strings = std::vector<std::string>;

// Searches real files through the command and boils each hit down to one line of text, so a test
// can compare results and their order at once. Tests that need the raw answer use ok(), and those
// about time or file counts call search_folder_notes directly to set their own time limit.
class FolderSearchTest : public FolderCommandsTest {
 protected:
  // "rootName/relative path:line snippet" of each hit, in order.
  Strings found(const std::string& query, const Json& roots) {
    Json hits = ok("search_folder_notes", {{"roots", roots}, {"query", query}});
    Strings lines;
    for (const Json& hit : hits) {
      std::string path = hit["path"];
      EXPECT_EQ(fs::path(path).filename(), hit["name"].get<std::string>());
      // One more than the folder's length also drops the slash after it. This holds only for hits
      // below the temporary folder.
      std::string relative = path.substr(dir_.path().string().size() + 1);
      lines.push_back(hit["rootName"].get<std::string>() + "/" + relative + ":" +
                      std::to_string(hit["line"].get<uint64_t>()) + " " +
                      hit["snippet"].get<std::string>());
    }
    return lines;
  }
  Strings found(const std::string& query) {
    // Sends the root as a [path, name] pair, while other tests send records; both forms are
    // accepted.
    return found(query, Json::array({Json::array({at(""), "R"})}));
  }
};

TEST_F(FolderSearchTest, AnswersEachHitInFull) {
  file("Meeting.md", "# Notes\n\nThe meeting moved.\nmeeting again\n");
  Json hits = ok("search_folder_notes",
                 {{"roots", Json::array({{{"path", " \"" + at("") + "/\""}, {"name", "Work"}}})},
                  {"query", " MEETING "}});
  std::string path = at("Meeting.md");
  // Comparing the JSON as text also fixes the order of the keys.
  EXPECT_EQ(to_json_text(hits), R"([{"path":")" + path +
                                    R"(","name":"Meeting.md","rootName":"Work","line":0,)"
                                    R"("snippet":""},{"path":")" +
                                    path +
                                    R"(","name":"Meeting.md","rootName":"Work",)"
                                    R"("line":3,"snippet":"The meeting moved."}])");
}

// "one/deep/c.md" is written first but found second, because subfolders wait until the files of
// their own folder are done. The root that does not exist is passed over without an error.
TEST_F(FolderSearchTest, WalksRootsInOrderFilesBeforeSubfoldersAndSkipsHiddenAndToolFolders) {
  file("one/deep/c.md", "word");
  file("one/a.md", "word");
  file("one/.obsidian/x.md", "word");
  file("one/.git/x.md", "word");
  file("one/Node_Modules/x.md", "word");
  file("one/.hidden.md", "word");
  file("one/~lock.md", "word");
  file("two/b.txt", "word");
  Json roots = Json::array({{{"path", at("one")}, {"name", "First"}},
                            {{"path", at("two")}, {"name", ""}},
                            {{"path", at("missing")}, {"name", "Gone"}}});
  EXPECT_EQ(found("word", roots),
            (Strings{"First/one/a.md:1 word", "First/one/deep/c.md:1 word", "/two/b.txt:1 word"}));
}

TEST_F(FolderSearchTest, SearchesOnlyNoteExtensions) {
  for (const char* name :
       {"a.MD", "b.Markdown", "c.mdown", "d.mkd", "e.TXT", "f.org", "g.rtf", "h", "i.json"}) {
    file(name, "word");
  }
  Strings hits = found("word");
  // Files come in the order the system lists them, so they are sorted before comparing.
  std::sort(hits.begin(), hits.end());
  EXPECT_EQ(hits, (Strings{"R/a.MD:1 word", "R/b.Markdown:1 word", "R/c.mdown:1 word",
                           "R/d.mkd:1 word", "R/e.TXT:1 word"}));
}

TEST_F(FolderSearchTest, FindsTheFirstMatchingLineAndCutsItsSnippet) {
  // 30 characters with the match at 10: fewer than 24 before it and fewer than 40 after it, so the
  // whole line is shown without "…".
  std::string thirty = std::string(10, 'a') + "hello" + std::string(15, 'b');
  std::string long_line;
  for (int i = 0; i < 300; ++i) long_line += static_cast<char>('a' + i % 26);
  // The match begins at 100, so the snippet runs from 76 to 145 (100 + 5 + 40), which is 69
  // characters with "…" at both ends.
  long_line.replace(100, 5, "HELLO");
  struct Case {
    std::string text;
    std::string query;
    std::string hit;  // empty when none
  };
  // Snippets keep the original letter case and lose outer white space. In the line of 30 "z",
  // "hello" and 40 "z", exactly 40 characters follow the match, so only the front is cut. In the
  // "İ" case the match lies at 60 in the lowered text and maps back to character 30. The byte that
  // is not UTF-8 shows as a replacement character.
  const Case cases[] = {
      {"one\ntwo\nsay hello\nhello again", "hello", "3 say hello"},
      {"first\r\n  x hello  \r\n", "hello", "2 x hello"},
      {thirty, "hello", "1 " + thirty},
      {long_line, "hello", "1 …" + long_line.substr(76, 69) + "…"},
      {std::string(30, 'z') + "hello" + std::string(40, 'z'), "hello",
       "1 …" + std::string(24, 'z') + "hello" + std::string(40, 'z')},
      {"Viel ärger\nMEHR ÄRGER", "Ärger", "1 Viel ärger"},
      {"NUR ÄRGER", "ärger", "1 NUR ÄRGER"},
      // "İ" lowers to two characters; the snippet still starts 24 characters before the match.
      {repeat("İ", 30) + "hello", "hello", "1 …" + repeat("İ", 24) + "hello"},
      {"caf\xff hello", "hello", "1 caf\xEF\xBF\xBD hello"},
      {"no match here", "hello", ""},
  };
  for (const Case& c : cases) {
    // The name "n.md" holds none of the queries, so any hit comes from the text.
    file("n.md", c.text);
    Strings expected;
    if (!c.hit.empty()) expected.push_back("R/n.md:" + c.hit);
    EXPECT_EQ(found(c.query), expected) << c.text;
  }
}

TEST_F(FolderSearchTest, BlankQueriesAndNoRootsFindNothing) {
  file("word.md", "word");
  EXPECT_EQ(found(""), Strings{});
  // The ideographic space U+3000 is trimmed like a tab or a blank, which leaves an empty query.
  EXPECT_EQ(found(" \t\u3000"), Strings{});
  EXPECT_EQ(found("word", Json::array()), Strings{});
}

TEST_F(FolderSearchTest, TextOfFilesAboveTwoMebibytesIsNotSearched) {
  for (const char* name : {"word-big.md", "exact.md"}) file(name, "word\n");
  // Growing a file with truncate fills it with zero bytes and keeps "word" as its first line. At 3
  // MiB only the name can match; at exactly 2 MiB the text is still read.
  ASSERT_EQ(::truncate(at("word-big.md").c_str(), off_t{3} * 1024 * 1024), 0);
  ASSERT_EQ(::truncate(at("exact.md").c_str(), off_t{2} * 1024 * 1024), 0);
  Strings hits = found("word");
  std::sort(hits.begin(), hits.end());
  EXPECT_EQ(hits, (Strings{"R/exact.md:1 word", "R/word-big.md:0 "}));
}

TEST_F(FolderSearchTest, StopsAtSixtyHitsBeforeLaterRoots) {
  // The names do not hold "word", so each file gives one hit and the limit of 60 falls inside the
  // first root. That ends the whole search, not just this root.
  for (int i = 0; i < 70; ++i) file("one/n" + std::to_string(i) + ".md", "word");
  file("two/word.md", "word");
  Json roots = Json::array({Json::array({at("one"), "One"}), Json::array({at("two"), "Two"})});
  Strings hits = found("word", roots);
  EXPECT_EQ(hits.size(), 60u);
  for (const std::string& hit : hits) EXPECT_TRUE(hit.starts_with("One/")) << hit;
}

// The file count is checked only when the next folder is taken up. With 4999 files examined "sub"
// is still visited; with 5000 it is not.
TEST_F(FolderSearchTest, StopsBeforeTheNextFolderOnceFiveThousandFilesAreExamined) {
  for (int count : {4999, 5000}) {
    TempDir root;
    for (int i = 0; i < count; ++i) write_text(root / ("n" + std::to_string(i) + ".md"), "");
    // Empty, so that it can match by name only and gives one hit when reached.
    write_text(root / "sub" / "word.md", "");
    // The count bound is under test, not the time bound: a slow machine gets all the time.
    std::vector<FolderNoteHit> hits =
        search_folder_notes({{root.path().string(), "R"}}, "word", std::chrono::hours(1));
    EXPECT_EQ(hits.size(), count == 4999 ? 1u : 0u) << count;
  }
}

TEST_F(FolderSearchTest, StopsOnceTheTimeIsUp) {
  file("word.md", "word");
  // A negative limit puts the deadline in the past, so the search ends before the first folder.
  // The default limit then finds both the name and the text.
  EXPECT_EQ(search_folder_notes({{at(""), "R"}}, "word", std::chrono::milliseconds(-1)).size(), 0u);
  EXPECT_EQ(search_folder_notes({{at(""), "R"}}, "word").size(), 2u);
}

TEST_F(FolderSearchTest, RefusesMalformedRoots) {
  const std::pair<Json, std::string> refused[] = {
      {Json::array({Json::array({"/a"})}), "missing field `name`"},
      {Json::array({{{"name", "x"}}}), "missing field `path`"},
      {Json::array({"/a"}), "invalid type: string \"/a\", expected struct MountedFolderRoot"},
      {Json::object(), "invalid type: map, expected a sequence"},
  };
  // The message names the argument and the command before giving the reason, so bad roots are
  // refused before any search runs.
  for (const auto& [roots, reason] : refused) {
    EXPECT_EQ(error("search_folder_notes", {{"roots", roots}, {"query", "x"}}),
              "invalid args `roots` for command `search_folder_notes`: " + reason);
  }
}

}  // namespace
}  // namespace quirlo::testing
