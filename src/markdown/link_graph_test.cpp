/*
 * Builds small trees of real files in temporary folders, runs the graph walk over them and
 * compares the answer with literal lists. Most cases go through three helpers: one turns paths
 * into a request, the other two flatten the answer into relative paths and "from -> to" strings.
 * Those lists are compared in order, so they pin the walk order and the order in which links are
 * found as well as their content. The limit cases replace the clock or the budget. The last case
 * calls the registered command through a harness and checks its JSON and its argument errors.
 */
#include "markdown/link_graph.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include "db/wiki_link.h"
#include "markdown/markdown.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

std::vector<std::string> rels(const MdGraph& graph) {
  std::vector<std::string> out;
  for (const MdGraphFile& file : graph.files) out.push_back(file.rel);
  return out;
}

// Node numbers become relative paths, in the order the links were found. The root is dropped, so a
// case with several roots needs relative paths that differ wherever a mix-up should show.
std::vector<std::string> edges(const MdGraph& graph) {
  std::vector<std::string> out;
  for (auto [from, to] : graph.links)
    out.push_back(graph.files[from].rel + " -> " + graph.files[to].rel);
  return out;
}

// A path that does not exist is passed on unchanged, which lets a case ask for a missing root.
// Without explicit limits the defaults apply: 4000 files, four seconds and 2 MiB per file.
MdGraph graph_of(const std::vector<fs::path>& roots, const MdGraphLimits& limits = {}) {
  std::vector<std::string> texts;
  for (const fs::path& root : roots) texts.push_back(root.string());
  return folder_md_graph_body(texts, limits);
}

TEST(NormalizeRelativePath, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a/./b/../c.md", "/a/c.md"},
      {"a/b/../../..", ""},
      {"../x", "x"},
      {"/../x", "/x"},
      {"a//b/", "a/b"},
      {"./", ""},
      {"/", "/"},
      {"a/b/./", "a/b"},
  };
  for (const auto& [input, expected] : cases) {
    // The native text is compared because path equality works by components and would accept
    // "a//b" for "a/b", hiding a doubled separator.
    EXPECT_EQ(normalize_relative_path(input).native(), expected) << input;
  }
}

TEST(FolderMdGraph, WalkOrderAndPassedOverEntries) {
  TempDir dir;
  // Extensions and tool folder names match in any letter case, as Upper.MD and __PyCache__ show.
  // Names starting with "." or "~" are passed over for files and folders alike.
  for (std::string file : {"b.md", "a.md", "Upper.MD", ".hidden.md", "~lock.md", "notes.txt",
                           "z/c.md", "y/d.markdown", "build/e.mkd", "node_modules/x.md",
                           "__PyCache__/x.md", ".git/x.md", ".obsidian/x.md", "y/~tmp/x.md"}) {
    write_text(dir / file, "");
  }
  MdGraph graph = graph_of({dir.path()});
  // A folder's own files come before those of its subfolders, and the subfolders are entered last
  // name first: z, y, build. Byte order puts "Upper.MD" before "a.md".
  EXPECT_EQ(rels(graph), (std::vector<std::string>{"Upper.MD", "a.md", "b.md", "z/c.md",
                                                   "y/d.markdown", "build/e.mkd"}));
  EXPECT_EQ(graph.files[3].path, (dir / "z/c.md").string());
  EXPECT_EQ(graph.files[3].name, "c");
  EXPECT_EQ(graph.files[4].name, "d");
  EXPECT_FALSE(graph.truncated);
  EXPECT_TRUE(graph.links.empty());
}

TEST(FolderMdGraph, RootsLinksAndSpecialEntries) {
  TempDir dir;
  write_text(dir / "sub/inner.md", "[[outer]]");
  write_text(dir / "outer.md", "");
  write_text(dir / "real/target.md", "[[outer]]");
  // The link to a file becomes a node of its own, and its text is read through the link, hence the
  // edge from linked.md. The link to a folder on the next line is not entered, so target.md is
  // listed once, under real.
  fs::create_symlink("real/target.md", dir / "linked.md");
  fs::create_symlink("real", dir / "folder-link");
  // A plain open of a pipe for reading waits for a writer, and none exists here, so an attempt to
  // read it could hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);  // listed, never read
  // "[[outer]]" takes 9 bytes, so the file is 2,097,153 bytes long, one over the default limit. It
  // must remain a node that others can link to while its own link is ignored.
  write_text(dir / "huge.md", "[[outer]]" + std::string(2 * 1024 * 1024 - 9 + 1, ' '));
  write_text(dir / "links-to-huge.md", "[[huge]]");

  // The sub folder comes before its parent, so inner.md belongs to root 0 and is not listed again
  // when root 1 reaches it. The missing folder and the root that is a file add nothing and cause
  // no failure.
  MdGraph graph = graph_of({dir / "sub", dir.path(), dir / "missing", dir / "outer.md"});
  EXPECT_EQ(rels(graph),
            (std::vector<std::string>{"inner.md", "huge.md", "linked.md", "links-to-huge.md",
                                      "outer.md", "pipe.md", "real/target.md"}));
  EXPECT_EQ(graph.files[0].root, 0u);
  EXPECT_EQ(graph.files[1].root, 1u);
  EXPECT_EQ(edges(graph), (std::vector<std::string>{"inner.md -> outer.md", "linked.md -> outer.md",
                                                    "links-to-huge.md -> huge.md",
                                                    "real/target.md -> outer.md"}));
  EXPECT_FALSE(graph.truncated);
  EXPECT_TRUE(graph_of({}).files.empty());
}

TEST(FolderMdGraph, WikiLinks) {
  TempDir dir;
  // Nine links give four edges. [[B]] matches b.md in another letter case, and [[b#heading]]
  // repeats that edge. The blank link, [[x[y]] and [[nothing]] reach no file, and [[a]] points at
  // its own note.
  write_text(dir / "a.md",
             "[[B]] [[c.md]] [[y/d]] [[e|alias]] [[b#heading]] [[ ]] [[x[y]] [[a]] [[nothing]]\n");
  write_text(dir / "b.md", "");
  write_text(dir / "z/c.md", "");
  write_text(dir / "y/d.md", "");
  write_text(dir / "w/e.markdown", "");
  MdGraph graph = graph_of({dir.path()});
  EXPECT_EQ(edges(graph), (std::vector<std::string>{"a.md -> b.md", "a.md -> z/c.md",
                                                    "a.md -> y/d.md", "a.md -> w/e.markdown"}));
}

// Every title, written as the writers write a link to it (with a heading and a label too), lands
// on the note of that name, beside decoys named like the title cut at a mark.
TEST(FolderMdGraph, WrittenWikiLinksLandOnTheirNotes) {
  const std::string titles[] = {"C# 入门", "Issue #42",   "A|B 对比", "a]]b",
                                "列表[1]", "[草稿] 计划", "x[[y",     "末尾\\",
                                "C:\\dir", "学习 笔记",   "a\\]"};
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    TempDir dir;
    // Each decoy is what a title would shrink to if it were cut at a mark: "C# 入门" cut at "#"
    // would land on C.md. A wrong cut therefore shows up as a wrong edge and not just a missing
    // one.
    for (const char* decoy : {"C", "Issue", "A", "a", "列表", "x", "末尾", "C:", "学习"})
      write_text(dir / (std::string(decoy) + ".md"), "");
    write_text(dir / (title + ".md"), "");
    write_text(dir / "from.md", wiki_link_markdown(title, "", "") + "\n");
    write_text(dir / "headed.md", "见 " + wiki_link_markdown(title, "第一节", "看这里") + " 了\n");
    std::string rel = title + ".md";  // listed with "/" for a backslash
    // A backslash is an ordinary character in a POSIX file name, but the listing writes it as "/",
    // so the title "C:\dir" is expected as "C:/dir.md".
    std::replace(rel.begin(), rel.end(), '\\', '/');
    EXPECT_EQ(edges(graph_of({dir.path()})),
              (std::vector<std::string>{"from.md -> " + rel, "headed.md -> " + rel}));
  }
}

// A title holding "#" or "|" is linked whole, as the exporter writes it or as typed; a "#" after
// it still names a heading.
TEST(FolderMdGraph, WikiLinksToTitlesHoldingMarks) {
  TempDir dir;
  write_text(dir / "from.md", "[[C\\# 入门]] [[Issue #42]] [[a \\| b#Part]]\n");
  write_text(dir / "C# 入门.md", "");
  write_text(dir / "C.md", "");
  write_text(dir / "Issue #42.md", "");
  write_text(dir / "Issue.md", "");
  write_text(dir / "a | b.md", "");
  write_text(dir / "a.md", "");
  // The longest title that exists wins: "Issue #42#Notes" finds Issue #42.md with Notes as the
  // heading. No note is called "Issue #7", so that link falls back to Issue.md with "7" as the
  // heading.
  write_text(dir / "cut.md", "[[Issue #42#Notes|see]] [[Issue #7]]\n");
  MdGraph graph = graph_of({dir.path()});
  EXPECT_EQ(edges(graph),
            (std::vector<std::string>{"cut.md -> Issue #42.md", "cut.md -> Issue.md",
                                      "from.md -> C# 入门.md", "from.md -> Issue #42.md",
                                      "from.md -> a | b.md"}));
}

TEST(FolderMdGraph, WikiLinkToASharedNameGoesToTheClosestNote) {
  TempDir first;
  TempDir second;
  // Each name tests one rule of the choice. "same" goes to the note sharing the most leading
  // folders under the same root, "dup" to the shorter path when no folder is shared, and "eq" to
  // k1 although k2 is listed first, so list order does not settle a tie. "from" yields no edge.
  write_text(first / "proj/notes/from.md", "[[same]] [[dup]] [[eq]] [[from]]");
  write_text(first / "proj/same.md", "");
  write_text(first / "proj/notes/deep/same.md", "");  // shares proj/notes
  write_text(first / "other/same.md", "");
  write_text(second / "proj/notes/same.md", "");  // shares more, but under the other root
  write_text(first / "u/dup.md", "");
  write_text(first / "vv/w/dup.md", "");  // longer
  write_text(first / "k1/eq.md", "");     // walked after k2, so listed later
  write_text(first / "k2/eq.md", "");
  write_text(first / "zz/from.md", "");  // the link to its own stem stays with the note itself
  MdGraph graph = graph_of({first.path(), second.path()});
  EXPECT_EQ(edges(graph), (std::vector<std::string>{"proj/notes/from.md -> proj/notes/deep/same.md",
                                                    "proj/notes/from.md -> u/dup.md",
                                                    "proj/notes/from.md -> k1/eq.md"}));
}

TEST(FolderMdGraph, MarkdownLinks) {
  TempDir dir;
  write_text(dir / "top.md", "");
  write_text(dir / "links/sib.md", "");
  write_text(dir / "links/sub/target.md", "");
  write_text(dir / "links/space name.md", "");
  write_text(dir / "links/bad%FF.md", "");
  write_text(dir / "links/pic.png", "");
  // An empty second value means that no edge may appear. A leading "/" starts at the root folder
  // of the request, and the extension may be left out. Unlike wiki links, the letter case must
  // match, so SIB.md finds nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"[t](sub/target.md)", "links/sub/target.md"},
      {"[t](sub/target)", "links/sub/target.md"},
      {"[t](sib)", "links/sib.md"},
      {"[t](./sub/../sib.md)", "links/sib.md"},
      {"[t](<space name.md>)", "links/space name.md"},
      {"[t](space%20name.md)", "links/space name.md"},
      {"[t](sib.md#part)", "links/sib.md"},
      {"[t](sib.md?x=1)", "links/sib.md"},
      {"[t](sib.md \"title\")", "links/sib.md"},
      {"[t](/top.md)", "top.md"},
      {"[t](../top.md)", "top.md"},
      {"[t](bad%FF.md)", "links/bad%FF.md"},  // decodes to invalid UTF-8: used as written
      {"[t](https://x.org/sib.md)", ""},
      {"[t](HTTPS://x.org/sib)", ""},
      {"[t](mailto:sib.md)", ""},
      {"[t](#sib)", ""},
      {"[t](pic.png)", ""},
      {"[t](SIB.md)", ""},
      {"[t](<sib.md)", ""},
      {"[t]()", ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Every link gets its own file inside links, so relative targets resolve from that folder and
    // a failure points to a single row of the table.
    write_text(dir / "links" / ("case" + std::to_string(i) + ".md"), cases[i].first);
  }
  MdGraph graph = graph_of({dir.path()});
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string from = "links/case" + std::to_string(i) + ".md";
    std::vector<std::string> found;
    for (auto [a, b] : graph.links) {
      if (graph.files[a].rel == from) found.push_back(graph.files[b].rel);
    }
    std::vector<std::string> expected;
    if (!cases[i].second.empty()) expected.push_back(cases[i].second);
    EXPECT_EQ(found, expected) << cases[i].first;
  }
}

TEST(FolderMdGraph, CodeIsNotSearchedAndEdgesAreUnique) {
  TempDir dir;
  // A fence closes only at its own marker: the "~~~" inside the first block and the "```" inside
  // the second leave them open, while the indented "~~~" does close. On the last line, three links
  // to d.md make one edge and the two links to a.md itself make none.
  write_text(dir / "a.md",
             "```\n[[b]]\n~~~\n[[c]]\n```\n"
             "~~~js\n[[c]]\n```\n[[c]]\n  ~~~\n"
             "`[[c]]` and `[x](c.md)` here\n"
             "[[d]] [[d]] [x](d.md) [[a]] [self](a.md)\n");
  for (std::string name : {"b.md", "c.md", "d.md"}) write_text(dir / name, "");
  MdGraph graph = graph_of({dir.path()});
  EXPECT_EQ(edges(graph), std::vector<std::string>{"a.md -> d.md"});
}

TEST(FolderMdGraph, FileLimit) {
  TempDir dir;
  // The inclusive bound writes 4001 files, one over the limit. Four-digit padding makes byte order
  // equal number order, so n4000.md is the one left out.
  for (int i = 0; i <= 4000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "n%04d.md", i);
    write_text(dir / name, i == 0 ? "[[n0001]]" : "");
  }
  MdGraphLimits patient;  // the file limit is under test here, not the clock
  patient.time_budget = std::chrono::minutes(10);
  MdGraph graph = graph_of({dir.path()}, patient);
  EXPECT_EQ(graph.files.size(), 4000u);
  EXPECT_EQ(graph.files.back().rel, "n3999.md");
  EXPECT_TRUE(graph.truncated);
  // Reaching the file limit ends the walk but not the link reading, so the files already listed
  // still get their edges.
  EXPECT_EQ(edges(graph), std::vector<std::string>{"n0000.md -> n0001.md"});
}

TEST(FolderMdGraph, TimeBudget) {
  TempDir dir;
  write_text(dir / "a.md", "[[b]]");
  write_text(dir / "b.md", "");
  // The clock has run past the budget by the first folder.
  MdGraphLimits late;
  auto start = std::chrono::steady_clock::now();
  int calls = 0;
  // The first call returns the start and each later one returns five seconds after it, beyond the
  // default budget of four. The first check after the start thus stops the walk before a file is
  // listed.
  late.now = [&] { return start + std::chrono::seconds(calls++ == 0 ? 0 : 5); };
  MdGraph stopped = graph_of({dir.path()}, late);
  EXPECT_TRUE(stopped.files.empty());
  EXPECT_TRUE(stopped.truncated);

  // One hostile file cannot hold the call past the budget: a 2 MiB line of "](" would otherwise
  // make a million targets of up to 2 MiB each.
  std::string hostile;
  // The line is exactly 2 MiB, which is still within the size limit, so the file is read and not
  // skipped as too large.
  for (size_t i = 0; i < 1024 * 1024; ++i) hostile += "](";
  write_text(dir / "c.md", hostile);
  MdGraphLimits short_budget;
  short_budget.time_budget = std::chrono::milliseconds(1000);
  auto before = std::chrono::steady_clock::now();
  MdGraph bounded = graph_of({dir.path()}, short_budget);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  EXPECT_TRUE(bounded.truncated);
  // With all three files listed, the stop must have come while links were read. The edge survives
  // because a.md is read before c.md and links found before the stop are kept.
  EXPECT_EQ(bounded.files.size(), 3u);
  EXPECT_EQ(edges(bounded), std::vector<std::string>{"a.md -> b.md"});
}

TEST(FolderMdGraph, UnclosedWikiLinksScanInLinearTime) {
  TempDir dir;
  std::string line;
  for (size_t i = 0; i < 400 * 1024; ++i) line += "[[";  // two such lines stay under 2 MiB
  // Searching for "]]" afresh from each of the 409,600 openings in the first line would pass over
  // some 168 billion bytes. The second line does hold a "]]", and the link after it must still be
  // found.
  write_text(dir / "a.md", line + "\n" + line + "]]" + "[[b]]");
  write_text(dir / "b.md", "");
  MdGraphLimits patient;  // a slow machine must not turn this into a budget test
  patient.time_budget = std::chrono::minutes(10);
  auto before = std::chrono::steady_clock::now();
  MdGraph graph = graph_of({dir.path()}, patient);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  EXPECT_FALSE(graph.truncated);
  EXPECT_EQ(edges(graph), std::vector<std::string>{"a.md -> b.md"});
}

TEST(LinkGraphCommands, RootsArgument) {
  testing::CommandHarness harness(
      [](Dispatcher& dispatcher, WorkspaceHooks&) { register_link_graph_commands(dispatcher); });
  TempDir dir;
  write_text(dir / "a.md", "[b](b.md)");
  write_text(dir / "b.md", "");

  // Each root is a pair of a path and a label. The label "Notes" does not come back in the answer,
  // where files refer to their root by position.
  testing::Answer answer =
      harness.call("folder_md_graph",
                   Json{{"roots", Json::array({Json::array({dir.path().string(), "Notes"})})}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value.dump(),
            Json({{"files", Json::array({Json{{"path", (dir / "a.md").string()},
                                              {"rel", "a.md"},
                                              {"name", "a"},
                                              {"root", 0}},
                                         Json{{"path", (dir / "b.md").string()},
                                              {"rel", "b.md"},
                                              {"name", "b"},
                                              {"root", 0}}})},
                  {"links", Json::array({Json::array({0, 1})})},
                  {"truncated", false}})
                .dump());
  // An empty list of roots is a valid request and gets an empty graph, not an error.
  EXPECT_EQ(harness.call("folder_md_graph", std::string(R"({"roots": []})")).value.dump(),
            R"({"files":[],"links":[],"truncated":false})");

  // These are only the endings of the messages; the check below puts the argument and command
  // names in front. The rows cover a pair that is too short, a root that is no pair, a label that
  // is no string and a roots value that is no list.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"roots": [["/a"]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"roots": ["/a"]})", "invalid type: string \"/a\", expected a tuple of size 2"},
      {R"({"roots": [["/a", 1]]})", "invalid type: integer `1`, expected a string"},
      {R"({"roots": {}})", "invalid type: map, expected a sequence"},
  };
  for (const auto& [args, reason] : refused) {
    testing::Answer failed = harness.call("folder_md_graph", std::string(args));
    ASSERT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "invalid args `roots` for command `folder_md_graph`: " + reason);
  }
}

}  // namespace
}  // namespace quirlo
