// The export commands through the dispatcher, with scripted answers of a fake save dialog and
// files written into a real temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "app/dialogs/dialogs.h"
#include "commands/commands.h"
#include "db/leftovers.h"
#include "export/export_test_support.h"
#include "export/zip_writer.h"
#include "support/command_harness.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// Runs the export commands against a workspace harness and a fake shell, with out_ as the place
// where the user saves. Tests set dialog_answers before a call and read dialog_requests after it.
class ExportDialogsTest : public ::testing::Test {
 protected:
  ExportDialogsTest()
      : harness_([this](Dispatcher& dispatcher, WorkspaceHooks& hooks) {
          register_workspace_commands(dispatcher, hooks);
          register_export_dialog_commands(dispatcher, harness_.states(), shell_);
        }) {}

  testing::Answer call(const std::string& name, Json args = Json::object()) {
    return harness_.call(name, std::move(args));
  }
  // For calls that are expected to succeed: a failure is recorded with the command's name and
  // error, but the test goes on with whatever value came back.
  Json ok(const std::string& name, Json args) {
    testing::Answer answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
    return answer.value;
  }
  // Creates the page first, because the block save needs the id that create_page returns. The page
  // gets a single paragraph.
  std::string page(const std::string& title, const std::string& content) {
    std::string id = ok("create_page", {{"input", {{"title", title}}}})["id"];
    ok("save_page_blocks",
       {{"pageId", id},
        {"blocks", Json::array({{{"blockType", "paragraph"}, {"content", content}}})}});
    return id;
  }
  // A request without a name still yields an entry, so positions in this list match those in
  // dialog_requests.
  std::vector<std::string> offered_names() const {
    std::vector<std::string> names;
    for (const DialogRequest& request : shell_.dialog_requests)
      names.push_back(request.default_name.value_or("<none>"));
    return names;
  }
  // Lists folders as well as files, by relative path. Sorting is needed because directory
  // iteration has no specified order.
  std::vector<std::string> files_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before harness_, so that it exists when the commands are registered and outlives the
  // harness: those commands keep a reference to it.
  testing::FakeShell shell_;
  testing::CommandHarness harness_;
  testing::TempDir out_;
};

// Format names are matched exactly: "md" and "markdown" are accepted elsewhere in these tests, yet
// "MD" and "Markdown" are refused. The refusal must come before the user is asked for a path.
TEST_F(ExportDialogsTest, RefusesUnknownFormatsWithoutADialog) {
  for (const char* format : {"MD", "Markdown", "tex", ""}) {
    testing::Answer answer =
        call("export_markdown_file", {{"filename", "a.md"}, {"markdown", "x"}, {"format", format}});
    EXPECT_EQ(answer.error, std::string("不支持的导出格式：") + format);
  }
  EXPECT_TRUE(shell_.dialog_requests.empty());
}

// The offered name is the file name without its ".md" endings, plus the extension of the format.
TEST_F(ExportDialogsTest, OffersTheStemWithTheFormatsExtension) {
  struct Case {
    const char* filename;
    const char* format;
    const char* offered;
    const char* title;
  };
  // "周报.md.md" loses both endings, and ".md" loses everything and falls back to "Untitled". "a.MD"
  // keeps its ending, since only lower-case ".md" is removed, and becomes "a.MD.html". The
  // trailing dot of "报告." does not double up with the new extension.
  const Case cases[] = {
      {"周报.md", "md", "周报.md", "导出为 Markdown"},
      {"周报.md.md", "html", "周报.html", "导出为 HTML"},
      {".md", "html", "Untitled.html", "导出为 HTML"},
      {"   ", "markdown", "Untitled.md", "导出为 Markdown"},
      {"报告.", "html", "报告.html", "导出为 HTML"},
      {"a.MD", "html", "a.MD.html", "导出为 HTML"},
  };
  for (const Case& c : cases) {
    // Cleared so that the size check and front() below see this case's request alone.
    shell_.dialog_requests.clear();
    testing::Answer answer =
        call("export_markdown_file",
             {{"filename", c.filename}, {"markdown", "x"}, {"format", c.format}});
    // No answer is scripted, and the fake dialog then counts as cancelled: the command succeeds
    // with null.
    EXPECT_TRUE(answer.ok && answer.value.is_null()) << c.filename << answer.error;
    ASSERT_EQ(shell_.dialog_requests.size(), 1u);
    EXPECT_EQ(offered_names().front(), c.offered) << c.filename;
    EXPECT_EQ(shell_.dialog_requests.front().title, c.title);
  }
  EXPECT_TRUE(fs::is_empty(out_.path()));
}

TEST_F(ExportDialogsTest, WritesPagesAndMarkdownToTheChosenPath) {
  std::string id = page("周报", "Hello <b>world</b>");
  // The first answer lacks an extension and must gain ".md". The second is wrapped in spaces and
  // quotes, which the path cleaning removes before the file is written.
  shell_.dialog_answers = {(out_ / "a").string(), " \"" + (out_ / "b.html").string() + "\" "};
  EXPECT_EQ(ok("export_page_file", {{"pageId", id}, {"format", "md"}}), (out_ / "a.md").string());
  EXPECT_TRUE(read_text(out_ / "a.md").starts_with("# ")) << read_text(out_ / "a.md");
  EXPECT_NE(read_text(out_ / "a.md").find("周报"), std::string::npos);
  EXPECT_EQ(ok("export_markdown_file",
               {{"filename", "t.md"}, {"markdown", "# T\n\n*x*"}, {"format", "html"}}),
            (out_ / "b.html").string());
  std::string html = read_text(out_ / "b.html");
  // The document title comes from the file name "t.md" and not from the heading "T".
  EXPECT_NE(html.find("<title>t</title>"), std::string::npos);
  EXPECT_NE(html.find("<p><em>x</em></p>\n</main>"), std::string::npos);
  EXPECT_EQ(offered_names(), (std::vector<std::string>{"周报.md", "t.html"}));
  EXPECT_EQ(call("export_page_file", {{"pageId", "none"}, {"format", "md"}}).error,
            "Not found: Page not found: none");
}

// These commands hand the document back to the page and write nothing, so no dialog may open.
TEST_F(ExportDialogsTest, AnswersHtmlDocumentsWithoutADialog) {
  std::string id = page("A & B", "text");
  Json page_html = ok("export_page_html", {{"pageId", id}});
  // The title is returned as plain text in filename, but escaped inside the HTML, where a bare "&"
  // would be markup.
  EXPECT_EQ(page_html["filename"], "A & B");
  EXPECT_NE(page_html["html"].get<std::string>().find("<title>A &amp; B</title>"),
            std::string::npos);
  // Empty Markdown still gives a complete document, with nothing between the main tags.
  Json markdown_html = ok("export_markdown_html", {{"filename", "a.md"}, {"markdown", ""}});
  EXPECT_EQ(markdown_html["filename"], "a");
  EXPECT_NE(markdown_html["html"].get<std::string>().find("<main>\n</main>"), std::string::npos);
  EXPECT_TRUE(shell_.dialog_requests.empty());
}

// The first target is a folder and the second lies in a folder that does not exist. This export
// does not create missing parents, unlike the plain Markdown save.
TEST_F(ExportDialogsTest, ABlockedTargetLeavesNoPartialFile) {
  fs::create_directory(out_ / "taken.md");
  fs::path existing = out_ / "keep.html";
  testing::write_text(existing, "old");
  shell_.dialog_answers = {(out_ / "taken.md").string(), (out_ / "missing" / "x.html").string()};
  EXPECT_TRUE(call("export_markdown_file", {{"filename", "a"}, {"markdown", "x"}, {"format", "md"}})
                  .error.starts_with("保存失败："));
  EXPECT_TRUE(
      call("export_markdown_file", {{"filename", "a"}, {"markdown", "x"}, {"format", "html"}})
          .error.starts_with("保存失败："));
  // The full listing would reveal a temporary file or a newly created "missing" folder; "taken.md"
  // is the folder made above.
  EXPECT_EQ(files_in(out_.path()), (std::vector<std::string>{"keep.html", "taken.md"}));
  EXPECT_EQ(read_text(existing), "old");
}

// A LaTeX export writes more than one file: local images are copied into a folder next to the
// source and referenced by relative path.
TEST_F(ExportDialogsTest, WritesLatexWithItsImageFolderBesideTheChosenFile) {
  fs::path png = out_ / "dot.png";
  // The PNG signature and 16 zero bytes: not a drawable image, but enough for the export to copy
  // it as a .png file.
  testing::write_text(png, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0'));
  const std::string markdown = "# T\n\n![a](" + png.string() + ")\n\n![b](missing.png)\n";
  fs::path docs = out_ / "docs";
  fs::create_directory(docs);
  // The first call is cancelled and the second saves, with the same arguments.
  shell_.dialog_answers = {std::nullopt, (docs / "论文").string()};
  Json args = {{"filename", "论文.md"}, {"markdown", markdown}, {"format", "latex"}};

  EXPECT_TRUE(ok("export_markdown_file", args).is_null());
  // Cancelling must not leave an image folder behind either.
  EXPECT_EQ(files_in(docs), std::vector<std::string>{});

  EXPECT_EQ(ok("export_markdown_file", args), (docs / "论文.tex").string());
  EXPECT_EQ(files_in(docs),
            (std::vector<std::string>{"论文.tex", "论文_images", "论文_images/image1.png"}));
  std::string tex = read_text(docs / "论文.tex");
  EXPECT_NE(tex.find("\\includegraphics[width=0.85\\linewidth]{论文_images/image1.png}"),
            std::string::npos);
  EXPECT_NE(tex.find("\\url{missing.png}"), std::string::npos);
  EXPECT_EQ(offered_names().back(), "论文.tex");
}

// The source is written before its images, so a failure at the image folder reports an error but
// leaves the .tex file in place.
TEST_F(ExportDialogsTest, ALatexImageFolderThatCannotBeMadeFailsAfterTheSource) {
  fs::path png = out_ / "dot.png";
  testing::write_text(png, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0'));
  // A regular file sits where the image folder has to go. The folder is named after the chosen
  // file "blocked.tex", not after the filename argument "b".
  testing::write_text(out_ / "blocked_images", "");
  shell_.dialog_answers = {(out_ / "blocked.tex").string()};
  testing::Answer answer =
      call("export_markdown_file",
           {{"filename", "b"}, {"markdown", "![a](" + png.string() + ")"}, {"format", "latex"}});
  EXPECT_TRUE(answer.error.starts_with("保存图片失败：")) << answer.error;
  EXPECT_TRUE(fs::exists(out_ / "blocked.tex"));
}

// One document goes through three formats, and each call takes the next scripted answer.
TEST_F(ExportDialogsTest, WritesWordEpubAndOpmlFiles) {
  // "a" gains ".docx", while "b.EPUB" is kept as typed because extensions are compared without
  // regard to case.
  shell_.dialog_answers = {(out_ / "a").string(), (out_ / "b.EPUB").string(),
                           (out_ / "c.opml").string()};
  for (const char* format : {"docx", "epub", "opml"}) {
    testing::Answer answer =
        call("export_markdown_file",
             {{"filename", "周报.md"}, {"markdown", "# 周报\n\n## A\n\ntext"}, {"format", format}});
    ASSERT_TRUE(answer.ok) << format << answer.error;
  }
  EXPECT_EQ(offered_names(), (std::vector<std::string>{"周报.docx", "周报.epub", "周报.opml"}));
  // "PK" opens a ZIP file, and both DOCX and EPUB are ZIP containers.
  EXPECT_TRUE(read_text(out_ / "a.docx").starts_with("PK"));
  EXPECT_TRUE(read_text(out_ / "b.EPUB").starts_with("PK"));
  EXPECT_NE(read_text(out_ / "c.opml").find("<outline text=\"A\">"), std::string::npos);
  // Index 1 is the second format in the loop, epub.
  EXPECT_EQ(shell_.dialog_requests[1].filters.at(0).name, "EPUB 电子书");
}

// The first image takes the chosen name and later ones get a number starting at 2: page.png,
// page-2.png, page-3.png. The reply names only the first.
TEST_F(ExportDialogsTest, SavesPageImagesNumberedBesideTheChosenFile) {
  const std::string a = "data:image/png;base64,QUFB";
  shell_.dialog_answers = {(out_ / "page").string(), std::nullopt};
  // Three forms of input: a data URL, bare base64 with spaces around it, and a data URL without
  // data. The last is accepted and gives an empty file.
  Json parts = Json::array({a, "  QkJC ", "data:image/png;base64,"});
  EXPECT_EQ(ok("save_export_images", {{"filename", "  "}, {"parts", parts}}),
            (out_ / "page.png").string());
  // "-" sorts before "." in ASCII, so the numbered files come ahead of page.png.
  EXPECT_EQ(files_in(out_.path()),
            (std::vector<std::string>{"page-2.png", "page-3.png", "page.png"}));
  EXPECT_EQ(read_text(out_ / "page.png"), "AAA");
  EXPECT_EQ(read_text(out_ / "page-2.png"), "BBB");
  EXPECT_EQ(read_text(out_ / "page-3.png"), "");
  // Uses the second scripted answer, a cancellation, and adds the second and last dialog request
  // of this test.
  EXPECT_TRUE(ok("save_export_images", {{"filename", "p"}, {"parts", Json::array({a})}}).is_null());
  EXPECT_EQ(offered_names(), (std::vector<std::string>{"Untitled.png", "p.png"}));

  EXPECT_EQ(call("save_export_images", {{"filename", "p"}, {"parts", Json::array()}}).error,
            "没有可保存的图片");
  // One bad part rejects the whole batch, even though the first part is valid.
  EXPECT_TRUE(
      call("save_export_images", {{"filename", "p"}, {"parts", Json::array({a, "data:,@@"})}})
          .error.starts_with("Validation error: 图片数据无效："));
  // Still two requests: the empty list and the bad part were both refused before a dialog opened.
  EXPECT_EQ(shell_.dialog_requests.size(), 2u);
  EXPECT_EQ(shell_.dialog_requests[0].title, "导出为图片");
}

// Adds helpers for the whole-workspace export, which bundles pages, tables and assets into one
// ZIP.
class WorkspaceArchiveTest : public ExportDialogsTest {
 protected:
  fs::path assets() { return harness_.workspace().data_dir() / "assets"; }
  // The answer has no extension, and its folder "nested" need not exist: the export creates it and
  // adds ".zip". The archive is read back from disk, so the tests see what was really written.
  std::vector<testing::ZipEntry> export_archive() {
    shell_.dialog_answers = {(out_ / "nested" / "backup").string()};
    EXPECT_EQ(ok("export_workspace_zip_dialog", {{"defaultName", "备份"}}),
              (out_ / "nested" / "backup.zip").string());
    return testing::read_zip(read_text(out_ / "nested" / "backup.zip"));
  }
  // The comma in each column name forces the CSV header to be quoted.
  Json column(const std::string& page, const std::string& id, const std::string& type,
              Json options) {
    return ok("upsert_db_column", {{"column",
                                    {{"id", id},
                                     {"pageId", page},
                                     {"name", id + ", name"},
                                     {"colType", type},
                                     {"options", options}}}});
  }
};

// Null, empty, blank and absent names all lead to the same default, and "备份.ZIP" keeps its
// upper-case ending. Without scripted answers each of the six dialogs is cancelled.
TEST_F(WorkspaceArchiveTest, OffersTheDefaultNameAndCancelsWithoutWriting) {
  for (Json name : {Json(nullptr), Json(""), Json("  "), Json("备份"), Json("备份.ZIP")})
    EXPECT_TRUE(ok("export_workspace_zip_dialog", {{"defaultName", name}}).is_null());
  EXPECT_TRUE(ok("export_workspace_zip_dialog", Json::object()).is_null());
  EXPECT_EQ(offered_names(),
            (std::vector<std::string>{"vorpen-workspace-backup.zip", "vorpen-workspace-backup.zip",
                                      "vorpen-workspace-backup.zip", "备份.zip", "备份.ZIP",
                                      "vorpen-workspace-backup.zip"}));
  EXPECT_EQ(shell_.dialog_requests[0].filters.at(0).name, "ZIP 压缩归档");
  EXPECT_TRUE(fs::is_empty(out_.path()));
}

// A workspace with no pages still exports successfully and yields a readable archive.
TEST_F(WorkspaceArchiveTest, AnEmptyWorkspaceGivesAnArchiveWithoutEntries) {
  EXPECT_TRUE(export_archive().empty());
}

// Builds one workspace with a duplicate title, a table holding each kind of cell under test, and
// awkward asset names, then checks the entries, their order and the exact CSV bytes.
TEST_F(WorkspaceArchiveTest, HoldsPagesTablesAssetsAndAttachments) {
  // Two pages share a title on purpose, so that the archive has to give one of them a different
  // name.
  page("Plan", "one");
  page("Plan", "two");
  // Without the default columns and sample rows a new database page gets.
  std::string table = harness_.workspace().add_page("Tasks", "", false, "database");
  column(table, "t", "text", Json::array());
  column(table, "c", "checkbox", Json::array());
  // Options have both an id and a label; the rows below refer to them by either, and the CSV must
  // show the label.
  Json options = Json::array({{{"id", "o1"}, {"label", "Open"}, {"color", "red"}},
                              {{"id", "o2"}, {"label", "Done"}, {"color", "green"}}});
  column(table, "s", "select", options);
  column(table, "m", "multi_select", options);
  // The text cell holds a comma, quotes and a line break, the characters that CSV has to quote.
  ok("upsert_db_row",
     {{"row",
       {{"pageId", table},
        {"id", "r1"},
        {"sortOrder", 0},
        {"cells",
         {{"t", "a, \"b\"\nc"}, {"c", true}, {"s", "o2"}, {"m", Json::array({"o1", "Done"})}}}}}});
  // Leaves out "t" and "m" to test empty cells, and gives the checkbox the string "true" instead
  // of a boolean.
  ok("upsert_db_row", {{"row",
                        {{"pageId", table},
                         {"id", "r2"},
                         {"sortOrder", 1},
                         {"cells", {{"c", "true"}, {"s", "Open"}}}}}});
  fs::create_directories(assets() / "attachments");
  fs::create_directories(assets() / "sub");
  // The backslash belongs to the file name here; it becomes "_" in the archive, where it could be
  // read as a path separator.
  testing::write_text(assets() / "a\\b.png", "PNG");
  // Must not appear in the archive: of the folders inside assets, the expected list contains only
  // attachments.
  testing::write_text(assets() / "sub" / "skip.png", "no");
  testing::write_text(assets() / "attachments" / "合同.pdf", "PDF");

  std::vector<testing::ZipEntry> entries = export_archive();
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    EXPECT_TRUE(entry.dated_1980) << entry.name;
    EXPECT_FALSE(entry.stored) << entry.name;
    // Each page's record for a restore follows its Markdown (and table).
    if (entry.name.ends_with(".quirlo-page.json")) {
      // 17 is the length of ".quirlo-page.json". For the table, names.back() is "Tasks.csv", so
      // both sides reduce to "Tasks".
      EXPECT_EQ(names.back().substr(0, names.back().rfind('.')),
                entry.name.substr(0, entry.name.size() - 17));
      continue;
    }
    names.push_back(entry.name);
  }
  // Names of pages from the mirror; among the assets, their folder order.
  ASSERT_GE(names.size(), 6u);
  // Done before the sorting below, because the CSV has to come directly after its Markdown file.
  auto table_file = std::find(names.begin(), names.end(), "Tasks.md");
  ASSERT_NE(table_file, names.end());
  EXPECT_EQ(*(table_file + 1), "Tasks.csv");
  // The first four entries must be the page files, with the assets after them. Each group is
  // sorted on its own, so the order within a group does not matter but the order of the groups
  // does.
  std::vector<std::string> pages(names.begin(), names.begin() + 4);
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<std::string>{"Plan (2).md", "Plan.md", "Tasks.csv", "Tasks.md"}));
  std::sort(names.begin() + 4, names.end());
  EXPECT_EQ(std::vector<std::string>(names.begin() + 4, names.end()),
            (std::vector<std::string>{"assets/a_b.png", "assets/attachments/合同.pdf"}));
  // The page created second is the one that gets the number.
  EXPECT_NE(testing::zip_entry(entries, "Plan (2).md").bytes.find("two"), std::string::npos);
  EXPECT_EQ(testing::zip_entry(entries, "assets/attachments/合同.pdf").bytes, "PDF");
  // The file starts with a UTF-8 byte order mark. In the first row quotes are doubled and "o2"
  // turns into Done. In the second, the string "true" is not a boolean and counts as No, the label
  // "Open" is accepted as it is, and the two missing cells stay empty.
  EXPECT_EQ(testing::zip_entry(entries, "Tasks.csv").bytes,
            "\xEF\xBB\xBF\"t, name\",\"c, name\",\"s, name\",\"m, name\"\n"
            "\"a, \"\"b\"\"\nc\",Yes,Done,\"Open, Done\"\n"
            ",No,Open,\n");
}

// Spreadsheets run a cell that starts like a formula; the CSV shows it as text, the Markdown
// table keeps it as written.
TEST_F(WorkspaceArchiveTest, TablesForSpreadsheetsCarryNoFormulas) {
  std::string table = harness_.workspace().add_page("Sheet", "", false, "database");
  // The column name itself looks like a formula, so the header is covered as well.
  ok("upsert_db_column",
     {{"column", {{"id", "t"}, {"pageId", table}, {"name", "=1+1"}, {"colType", "text"}}}});
  ok("upsert_db_column",
     {{"column", {{"id", "n"}, {"pageId", table}, {"name", "n"}, {"colType", "number"}}}});
  struct Case {
    Json text;
    Json number;
    std::string line;
  };
  // An apostrophe goes in front of text starting with =, +, -, @, tab or carriage return. Real
  // numbers stay bare in the number column, such as -12, "+3" and "-1e-3", but "-" and "-inf" do
  // not count as numbers. "a=b" is untouched because its "=" is not at the start. Quoting is
  // applied after the apostrophe, as the HYPERLINK row shows.
  const std::vector<Case> cases = {
      {"=cmd|' /C calc'!A0", -12, "'=cmd|' /C calc'!A0,-12"},
      {"=HYPERLINK(\"http://h\",\"x\")", 1.5, "\"'=HYPERLINK(\"\"http://h\"\",\"\"x\"\")\",1.5"},
      {"@SUM(A1)", "+3", "'@SUM(A1),+3"},
      {"+1+1", "-1e-3", "'+1+1,-1e-3"},
      {"-2+3", "-", "'-2+3,'-"},
      {"\tx", "-inf", "'\tx,'-inf"},
      {"\rx", "a=b", "\"'\rx\",a=b"},
      {"plain -1", nullptr, "plain -1,"},
  };
  // sortOrder follows the index, so the CSV lines come out in the order of the table and can be
  // compared as one string.
  for (size_t i = 0; i < cases.size(); ++i) {
    ok("upsert_db_row", {{"row",
                          {{"pageId", table},
                           {"id", "r" + std::to_string(i)},
                           {"sortOrder", i},
                           {"cells", {{"t", cases[i].text}, {"n", cases[i].number}}}}}});
  }
  std::vector<testing::ZipEntry> entries = export_archive();
  std::string expected = "\xEF\xBB\xBF'=1+1,n\n";
  for (const Case& c : cases) expected += c.line + "\n";
  EXPECT_EQ(testing::zip_entry(entries, "Sheet.csv").bytes, expected);
  const std::string markdown = testing::zip_entry(entries, "Sheet.md").bytes;
  EXPECT_NE(markdown.find("| =1+1 | n |"), std::string::npos) << markdown;
  // Markdown cells get no apostrophe, but "|" is escaped because it would end the cell.
  EXPECT_NE(markdown.find("| =cmd\\|' /C calc'!A0 | -12 |"), std::string::npos) << markdown;
  EXPECT_EQ(markdown.find("'="), std::string::npos) << markdown;
}

// A killed export leaves its temporary beside the chosen file; it carries the program's own
// temporary name, and the next archive export there removes such leftovers of earlier runs.
TEST_F(WorkspaceArchiveTest, AKilledExportLeavesOnlyWhatTheNextExportSweeps) {
  const fs::path folder = out_ / "nested";
  fs::create_directories(folder);
  // The archive writer blocks on the pipe while it builds the archive in its temporary file.
  ASSERT_EQ(::mkfifo((out_ / "pipe").c_str(), 0600), 0);
  // A separate process is needed because SIGKILL ends the whole process and gives it no chance to
  // clean up.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // After fork only the calling thread exists in the child, so the child uses ZipWriter directly
    // and does not go through a command.
    Result<ZipWriter> zip = ZipWriter::to_file(folder / "backup.zip");
    // Opening a pipe for reading waits for a writer, and there is none, so the child is still
    // inside add_file when it is killed and never finishes the archive.
    if (zip.ok() && zip->add_file("blocked", out_ / "pipe").ok()) (void)zip->finish_to_file();
    ::_exit(0);
  }
  // Waits for the child's temporary file to appear; the deadline keeps the test from hanging if it
  // never does.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (fs::is_empty(folder) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::vector<std::string> left = files_in(folder);
  ASSERT_FALSE(left.empty()) << "the export never started writing";
  // The sweep recognises leftovers by name, so whatever the killed export left has to match that
  // pattern.
  for (const std::string& name : left) EXPECT_TRUE(is_own_temporary_name(name)) << name;

  // Leftovers from before this process go; the user's files and a temporary of this run stay.
  const std::vector<std::string> kept = {"notes.zip.backup", "backup.zip.old",
                                         "x.zip.quirlo-tmp-0123456789ab.fresh1"};
  for (const std::string& name : kept) testing::write_text(folder / name, "mine");
  // A second leftover, for a different target: the sweep covers the folder and not just
  // temporaries of backup.zip.
  testing::write_text(folder / "x.zip.quirlo-tmp-0123456789ab", "old");
  for (const std::string& name : files_in(folder)) {
    // Everything else, including what the child left, is dated back an hour. The first two kept
    // files are then as old as the leftovers and survive by name alone, while kept[2] survives
    // because it is recent.
    if (name != kept[2])
      fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  page("Plan", "one");
  export_archive();
  // The folder should end up with the three kept files and the new archive; the child's temporary
  // and the old x.zip one are gone.
  std::vector<std::string> expected = kept;
  expected.push_back("backup.zip");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_in(folder), expected);
}

// The chosen path is an existing folder, so the archive cannot take its place. The listing must
// show that folder alone, with no temporary beside it.
TEST_F(WorkspaceArchiveTest, ABlockedTargetLeavesNoPartialFile) {
  page("Plan", "one");
  fs::create_directories(out_ / "taken.zip");
  shell_.dialog_answers = {(out_ / "taken.zip").string()};
  testing::Answer answer = call("export_workspace_zip_dialog");
  EXPECT_FALSE(answer.ok);
  EXPECT_FALSE(answer.error.empty());
  EXPECT_EQ(files_in(out_.path()), std::vector<std::string>{"taken.zip"});
}

}  // namespace
}  // namespace quirlo
