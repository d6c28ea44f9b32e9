// The Markdown page commands driven as the page drives them.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "db/pages.h"
#include "markdown/markdown.h"
#include "markdown/markdown_commands.h"
#include "markdown/mirror.h"
#include "markdown/text_scan.h"
#include "support/command_harness.h"

namespace quirlo::testing {
namespace {

// Runs the commands through a harness that has just the Markdown page commands registered. Tests
// call them with `ok` or `error`, then look past the answer at the rows and hook calls left
// behind. gtest builds a new fixture for each test, so no pages or recorded calls carry over.
class MarkdownCommandsTest : public ::testing::Test {
 protected:
  // A refused command fails the test but does not stop it; the caller goes on with whatever value
  // the answer holds.
  Json ok(const std::string& name, Json args) {
    Answer answer = harness_.call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
    return answer.value;
  }
  std::string error(const std::string& name, Json args) {
    Answer answer = harness_.call(name, std::move(args));
    EXPECT_FALSE(answer.ok) << name << " answered " << to_json_text(answer.value);
    return answer.error;
  }

  TestWorkspace& workspace() { return harness_.workspace(); }
  std::vector<std::string> follow_ups() { return harness_.hooks().calls(); }

  // ASSERT_TRUE returns from this helper alone, so after a failed statement the calling test still
  // runs on.
  void exec(const std::string& sql) {
    Status done = workspace().conn().exec(sql);
    ASSERT_TRUE(done.ok()) << done.error().text();
  }
  // Reads the first column of the first row, so the query must yield one, as COUNT(*) does. The
  // argument is bound to ?1 when it is not empty; an empty one leaves ?1 unbound, which SQLite
  // treats as NULL.
  int64_t count(const std::string& sql, const std::string& argument = "") {
    Statement stmt = workspace().conn().prepare(sql).value();
    if (!argument.empty()) stmt.bind(1, argument);
    EXPECT_TRUE(stmt.step().value());
    return stmt.integer(0).value();
  }
  // Block rows of a page as "type|content|plain text|props|sort order".
  std::vector<std::string> stored_blocks(const std::string& page_id) {
    Statement stmt = workspace()
                         .conn()
                         .prepare(
                             "SELECT block_type, content, plain_text, props_json, sort_order "
                             "FROM blocks WHERE page_id = ?1 ORDER BY sort_order")
                         .value();
    stmt.bind(1, page_id);
    std::vector<std::string> rows;
    while (stmt.step().value())
      rows.push_back(stmt.text(0).value() + "|" + stmt.text(1).value() + "|" +
                     stmt.text(2).value() + "|" + stmt.text(3).value() + "|" +
                     std::to_string(stmt.integer(4).value()));
    return rows;
  }

  Json import(Json args) { return ok("import_markdown_page", std::move(args)); }

 private:
  CommandHarness harness_{register_markdown_page_commands};
};

TEST_F(MarkdownCommandsTest, ImportCreatesThePageItsBlocksAndLinks) {
  std::string other = workspace().add_page("Other");
  // A blank title is taken from the Markdown: the first level-one heading, "Plan", wins although
  // "## Intro" stands before it.
  Json page =
      import({{"title", "  "},
              {"markdown", "## Intro\n# Plan\n- [x] see [[Other]]\n[x](javascript:alert(1))"}});
  std::string id = page["id"];
  EXPECT_EQ(page["title"], "Plan");
  EXPECT_EQ(page["icon"], "📄");
  EXPECT_EQ(page["pageType"], "doc");
  EXPECT_EQ(page["parentId"], nullptr);
  EXPECT_EQ(page["sortOrder"], 1);  // after "Other"
  // The heading that gave the title also stays in the page as a block.
  EXPECT_EQ(stored_blocks(id),
            (std::vector<std::string>{
                "heading2|Intro|Intro|{}|0",
                "heading1|Plan|Plan|{}|1",
                R"(todo|see [[Other]]|see [[Other]]|{"checked":true}|2)",
                // The script link is stored as text, never as an anchor.
                "paragraph|[x](javascript:alert(1))|[x](javascript:alert(1))|{}|3",
            }));
  // `[[Other]]` is matched by title to the page that already exists and stored as one link row
  // holding its id.
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM page_links WHERE source_page_id = ?1 AND target_page_id = '" +
                other + "'",
            id),
      1);
  // Each hook runs once for the new page, the mirror before the index.
  EXPECT_EQ(follow_ups(), (std::vector<std::string>{"mirror_page:" + id, "kb_index:" + id}));
}

// Page links written as Markdown and read back reach the pages they named, whatever marks the
// titles hold, in text and in table cells.
TEST_F(MarkdownCommandsTest, PageLinksComeBackToTheirPages) {
  // Each title holds characters that also mean something in a link, a table or HTML. "Issue #41"
  // and "Issue #42" differ only after the "#", so a link cut there would name neither page.
  const std::vector<std::string> titles = {"Issue #41", "C# 入门",       "Issue #42",
                                           "A|B 对比",  "入门 {#start}", "Box<T> 与 Rc<T>",
                                           "C:\\dir"};
  std::map<std::string, std::string> titles_by_id;
  std::string text, cells;
  for (const std::string& title : titles) {
    const std::string id = workspace().add_page(title);
    titles_by_id[id] = title;
    const std::string escaped = escape_html_text(title);
    text +=
        "<a href=\"#\" data-page-id=\"" + id + "\" class=\"nb-wiki-link\">📄 " + escaped + "</a> ";
    // In a cell link the visible text is a label, so the page title stands in data-wiki-target
    // alone. The written link has to carry title, heading and label, and still fit in one table
    // cell.
    cells += "<a href='#' data-page-id='" + id + "' data-wiki-target='" + escaped +
             "' data-wiki-heading='第一节' class='nb-wiki-link'>🎯 标签</a> ";
  }
  const std::string source = workspace().add_page("Source");
  workspace().add_block(source, "paragraph", text, "");
  workspace().add_block(source, "table", "", "",
                        Json{{"headers", {"links"}}, {"rows", {{cells}}}}.dump(), 1);
  const std::string markdown = ok("export_page_markdown", {{"id", source}})["markdown"];
  // The "#" of a title is written with a backslash, which keeps it apart from the "#" that starts
  // a heading part.
  EXPECT_NE(markdown.find(R"([[C\# 入门]])"), std::string::npos) << markdown;

  for (const std::string& kept : {"paragraph", "table"}) {
    // Each kind of block read back alone.
    std::string part;
    // Table rows start with "|". For "table" those lines are kept; for "paragraph" all the others
    // are, the page heading included.
    for (const std::string_view line : markdown::split(markdown, '\n'))
      if ((kept == std::string("table")) == line.starts_with('|')) part += std::string(line) + "\n";
    const std::string id = import({{"title", kept}, {"markdown", part}})["id"];
    Statement stmt = workspace()
                         .conn()
                         .prepare("SELECT target_page_id FROM page_links WHERE source_page_id = ?1")
                         .value();
    stmt.bind(1, id);
    // Repeated links collapse in the set. A link to some page outside the list would add an empty
    // title, because operator[] creates the missing entry, and the comparison would fail.
    std::set<std::string> reached;
    while (stmt.step().value()) reached.insert(titles_by_id[stmt.text(0).value()]);
    EXPECT_EQ(reached, std::set<std::string>(titles.begin(), titles.end())) << kept << "\n" << part;
  }
}

// A link keeps the title its page had when it was made; the Markdown names the page as it is
// titled now, the heading and label kept.
TEST_F(MarkdownCommandsTest, RenamedPagesAreNamedByTheirTitleNow) {
  const std::string target = workspace().add_page("旧名");
  const std::string source = workspace().add_page("Source");
  // Four cases in order: a plain link, one with a heading, one whose label differs from its
  // target, and one whose page id does not exist.
  const std::string links = "<a href=\"#\" data-page-id=\"" + target +
                            "\" class=\"nb-wiki-link\">📄 旧名</a> " +
                            "<a href=\"#\" data-page-id=\"" + target +
                            "\" data-wiki-target=\"旧名\" data-wiki-heading=\"第一节\" "
                            "class=\"nb-wiki-link\">📄 旧名</a> " +
                            "<a href=\"#\" data-page-id=\"" + target +
                            "\" data-wiki-target=\"旧名\" class=\"nb-wiki-link\">📄 看这里</a> " +
                            "<a href=\"#\" data-page-id=\"gone\" class=\"nb-wiki-link\">📄 已删</a>";
  workspace().add_block(source, "paragraph", links, "");
  workspace().add_block(source, "table", "", "",
                        Json{{"headers", {"links"}}, {"rows", {{links}}}}.dump(), 1);
  // The title changes in the pages table alone, so the stored links still say 旧名 and the new name
  // can only come from looking up the page id.
  Statement rename =
      workspace().conn().prepare("UPDATE pages SET title = 'a]] 新名' WHERE id = ?1").value();
  rename.bind(1, target);
  ASSERT_TRUE(rename.run().ok());
  // Each "]" of the new title is escaped, or "]]" would close the link early. The label 旧名 equals
  // the old target and is dropped, while 看这里 is kept after "|". The link to the missing page falls
  // back to its own text.
  const std::string written =
      "[[a\\]\\] 新名]] [[a\\]\\] 新名#第一节]] [[a\\]\\] 新名|看这里]] [[已删]]";
  const std::string markdown = ok("export_page_markdown", {{"id", source}})["markdown"];
  // The third link contains a "|", which would split the cell, so the expected cell text goes
  // through the table escaping as well.
  EXPECT_EQ(markdown, "# 📄 Source\n\n" + written + "\n\n| links |\n| --- |\n| " +
                          escape_table_cell(written) + " |\n");
  // The mirror must give the same text as the export command for the same page.
  EXPECT_EQ(render_page_for_mirror(workspace().conn(), get_page(workspace().conn(), source).value())
                .value(),
            markdown);
}

TEST_F(MarkdownCommandsTest, ImportTitlesAndParents) {
  std::string trashed = workspace().add_page("Bin", "", true);
  // A level-two heading does not supply a title, so the fixed fallback is used. A parent id of
  // spaces counts as no parent.
  Json untitled =
      import({{"title", ""}, {"markdown", "## only a subheading"}, {"parentId", "   "}});
  EXPECT_EQ(untitled["title"], "导入的 Markdown 页面");
  EXPECT_EQ(untitled["parentId"], nullptr);

  // A given title is trimmed and beats the heading. A trashed page is accepted as parent, and the
  // child does not become trashed with it.
  Json child = import({{"title", " Given "}, {"markdown", "# Ignored"}, {"parentId", trashed}});
  EXPECT_EQ(child["title"], "Given");
  EXPECT_EQ(child["parentId"], trashed);
  EXPECT_EQ(child["isTrashed"], false);

  // Empty Markdown still stores one empty paragraph, so the new page is not left without blocks.
  Json empty = import({{"title", "E"}, {"markdown", ""}});
  EXPECT_EQ(stored_blocks(empty["id"]), (std::vector<std::string>{"paragraph|||{}|0"}));
}

TEST_F(MarkdownCommandsTest, FailedImportLeavesNothingBehind) {
  // The trigger aborts the import at its first block. The page row must not survive that, and no
  // hook may run for a page that does not exist.
  exec(
      "CREATE TRIGGER block_inserts BEFORE INSERT ON blocks BEGIN SELECT RAISE(ABORT, 'blocked'); "
      "END");
  EXPECT_EQ(error("import_markdown_page", {{"title", "T"}, {"markdown", "a\nb"}}),
            "SQLite error: blocked");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 0);
  EXPECT_TRUE(follow_ups().empty());
}

TEST_F(MarkdownCommandsTest, ExportRendersDocumentAndDatabasePages) {
  std::string doc = workspace().add_page("Plan: v2", "", true);
  workspace().add_block(doc, "heading1", "Goal", "Goal", "{}", 0);
  workspace().add_block(doc, "numbered", "<b>one</b>", "one", "{}", 1);
  Json file = ok("export_page_markdown", {{"id", doc}});
  // The ":" becomes "_" in the file name but stays in the heading. The page's own blocks follow
  // the title, and the bold tag turns into asterisks.
  EXPECT_EQ(file, (Json{{"filename", "Plan_ v2.md"},
                        {"markdown", "# 📄 Plan: v2\n\n# Goal\n\n1. **one**\n"}}));

  // The page type is compared exactly: "Database" with a capital is not a database page, so its
  // blocks are written instead of a table.
  std::string odd = workspace().add_page("Odd", "", false, "Database");
  workspace().add_block(odd, "paragraph", "text", "text");
  EXPECT_EQ(ok("export_page_markdown", {{"id", odd}})["markdown"], "# 📄 Odd\n\ntext\n");

  // A database page without columns gets its defaults on the way, and keeps them.
  std::string table = workspace().add_page("Tasks", "", false, "database");
  std::string markdown = ok("export_page_markdown", {{"id", table}})["markdown"];
  EXPECT_TRUE(markdown.starts_with("# 📄 Tasks\n\n| ")) << markdown;
  int64_t columns = count("SELECT COUNT(*) FROM db_columns WHERE page_id = ?1", table);
  EXPECT_GT(columns, 0);
  std::string header = markdown.substr(markdown.find('|'));
  header = header.substr(0, header.find('\n'));
  // A row of n columns has n + 1 bars, for example four in "| a | b | c |".
  EXPECT_EQ(static_cast<int64_t>(std::count(header.begin(), header.end(), '|')), columns + 1);
  // A second export finds the columns the first one stored and gives the same text; adding
  // defaults again would widen the table.
  EXPECT_EQ(ok("export_page_markdown", {{"id", table}})["markdown"], markdown);
}

TEST_F(MarkdownCommandsTest, ExportOfAMissingPage) {
  // An unknown id fails at the page lookup, while a missing key fails earlier, as the arguments
  // are read, and names both key and command.
  EXPECT_EQ(error("export_page_markdown", {{"id", "nope"}}), "Not found: Page not found: nope");
  EXPECT_EQ(
      error("export_page_markdown", Json::object()),
      "invalid args `id` for command `export_page_markdown`: command export_page_markdown missing "
      "required key id");
}

TEST_F(MarkdownCommandsTest, ConvertMarkdownWinsOverBlocks) {
  Json answer =
      ok("convert_markdown_blocks",
         {{"markdown", "# Title\ntext"},
          {"blocks", Json::array({{{"blockType", "paragraph"}, {"content", "ignored"}}})}});
  // Without a page id there is no path to report, the blocks get the page id "preview", and the
  // title comes from the heading.
  EXPECT_EQ(answer["filePath"], "");
  EXPECT_EQ(answer["fileName"], "document.md");
  EXPECT_EQ(answer["title"], "Title");
  EXPECT_EQ(answer["markdown"], "# Title\ntext");
  ASSERT_EQ(answer["blocks"].size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Json& block = answer["blocks"][i];
    EXPECT_EQ(block["pageId"], "preview");
    EXPECT_EQ(block["sortOrder"], static_cast<int64_t>(i));
    EXPECT_EQ(block["createdAt"], answer["updatedAt"]);
    // No ids were passed in, so the value cannot be known beforehand and just its length is
    // checked.
    EXPECT_EQ(block["id"].get<std::string>().size(), 36u);
  }
  EXPECT_EQ(answer["blocks"][1]["content"], "text");
}

TEST_F(MarkdownCommandsTest, ConvertBlocksToMarkdown) {
  Json answer =
      ok("convert_markdown_blocks",
         {{"blocks",
           Json::array(
               {{{"id", " keep "}, {"blockType", "numbered"}, {"content", "a"}},
                {{"id", "  "}, {"blockType", "numbered"}, {"content", "b"}, {"sortOrder", 7}}})},
          {"pageId", " p1 "}});
  // Neighbouring numbered blocks count up by position; the second is "2." although its sort order
  // is 7.
  EXPECT_EQ(answer["markdown"], "1. a\n2. b\n");
  EXPECT_EQ(answer["title"], "document");
  // A block id that is not blank is kept as sent, spaces included, and a blank one is replaced by
  // a new id. The page id, in contrast, is trimmed.
  EXPECT_EQ(answer["blocks"][0]["id"], " keep ");
  EXPECT_EQ(answer["blocks"][0]["pageId"], "p1");
  // Plain text left out of a block is filled in from its content.
  EXPECT_EQ(answer["blocks"][0]["plainText"], "a");
  EXPECT_EQ(answer["blocks"][1]["sortOrder"], 7);
  EXPECT_EQ(answer["blocks"][1]["id"].get<std::string>().size(), 36u);

  Json nothing = ok("convert_markdown_blocks", Json::object());
  EXPECT_EQ(nothing["markdown"], "");
  EXPECT_EQ(nothing["title"], "document");
  ASSERT_EQ(nothing["blocks"].size(), 1u);
  EXPECT_EQ(nothing["blocks"][0]["blockType"], "paragraph");
  EXPECT_EQ(nothing["blocks"][0]["content"], "");
}

TEST_F(MarkdownCommandsTest, ConvertInlinesImagesBesideALocalFile) {
  TempDir dir;
  write_text(dir / "img/a b.png", "PNG");
  std::string markdown = "![](img/a%20b.png)\n![](<img/a b.png>)\n![](https://x.y/a.png)\n";
  // The page id carries the path of a Markdown file, and relative images are looked up in that
  // file's folder. The note itself is never written here, so its path is enough.
  Json answer = ok("convert_markdown_blocks",
                   {{"markdown", markdown}, {"pageId", "local:" + (dir / "note.md").string()}});
  const Json& blocks = answer["blocks"];
  // "%20" is decoded to find "a b.png" on disk. Its three bytes "PNG" give the four base64
  // characters "UE5H", and localSrc keeps the address as it was written.
  EXPECT_EQ(blocks[0]["props"]["url"], "data:image/png;base64,UE5H");
  EXPECT_EQ(blocks[0]["props"]["localSrc"], "img/a%20b.png");
  EXPECT_EQ(blocks[1]["props"]["url"], "data:image/png;base64,UE5H");
  EXPECT_EQ(blocks[2]["props"]["url"], "https://x.y/a.png");
  EXPECT_FALSE(blocks[2]["props"].contains("localSrc"));

  // With nothing after "local:" there is no folder to look in, so the relative address stays as it
  // is.
  Json bare =
      ok("convert_markdown_blocks", {{"markdown", "![](img/a%20b.png)"}, {"pageId", "local:"}});
  EXPECT_EQ(bare["blocks"][0]["props"]["url"], "img/a%20b.png");
  EXPECT_EQ(bare["blocks"][0]["pageId"], "local:");
}

TEST_F(MarkdownCommandsTest, SyncAllWritesTheMirror) {
  std::string plan = workspace().add_page("Plan");
  workspace().add_block(plan, "paragraph", "text", "text");
  workspace().add_page("Bin", "", true);
  // The answer is the number of pages written; the trashed page is left out.
  EXPECT_EQ(ok("sync_all_pages_to_markdown", Json::object()), 1);
  EXPECT_EQ(read_text(workspace().data_dir() / "pages/Plan.md"), "# 📄 Plan\n\ntext\n");

  // A file standing where the mirror folder belongs.
  std::filesystem::remove_all(workspace().data_dir() / "pages");
  write_text(workspace().data_dir() / "pages", "not a folder");
  EXPECT_TRUE(error("sync_all_pages_to_markdown", Json::object()).starts_with("IO error: "));

  {
    // The guard lives in its own block so that the lock is released before the next command, which
    // takes the same lock.
    Result<DbGuard> guard = lock_db(workspace().db());
    ASSERT_TRUE(guard.ok());
    (*guard)->config.markdown_sync_dir.clear();
  }
  // The blocking file is still in place, so an answer of 0 rather than an IO error shows that no
  // write was tried.
  EXPECT_EQ(ok("sync_all_pages_to_markdown", Json::object()), 0);
}

}  // namespace
}  // namespace quirlo::testing
