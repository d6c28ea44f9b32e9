// The export commands through the dispatcher, with scripted answers of a fake save dialog and
// files written into a real temporary folder.
#include <gtest/gtest.h>

#include "app/dialogs/dialogs.h"
#include "commands/commands.h"
#include "support/command_harness.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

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
  Json ok(const std::string& name, Json args) {
    testing::Answer answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
    return answer.value;
  }
  std::string page(const std::string& title, const std::string& content) {
    std::string id = ok("create_page", {{"input", {{"title", title}}}})["id"];
    ok("save_page_blocks",
       {{"pageId", id},
        {"blocks", Json::array({{{"blockType", "paragraph"}, {"content", content}}})}});
    return id;
  }
  std::vector<std::string> offered_names() const {
    std::vector<std::string> names;
    for (const DialogRequest& request : shell_.dialog_requests)
      names.push_back(request.default_name.value_or("<none>"));
    return names;
  }
  std::vector<std::string> files_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::FakeShell shell_;
  testing::CommandHarness harness_;
  testing::TempDir out_;
};

TEST_F(ExportDialogsTest, RefusesUnknownFormatsWithoutADialog) {
  for (const char* format : {"MD", "Markdown", "tex", ""}) {
    testing::Answer answer =
        call("export_markdown_file", {{"filename", "a.md"}, {"markdown", "x"}, {"format", format}});
    EXPECT_EQ(answer.error, std::string("不支持的导出格式：") + format);
  }
  EXPECT_TRUE(shell_.dialog_requests.empty());
}

TEST_F(ExportDialogsTest, OffersTheStemWithTheFormatsExtension) {
  struct Case {
    const char* filename;
    const char* format;
    const char* offered;
    const char* title;
  };
  const Case cases[] = {
      {"周报.md", "md", "周报.md", "导出为 Markdown"},
      {"周报.md.md", "html", "周报.html", "导出为 HTML"},
      {".md", "html", "Untitled.html", "导出为 HTML"},
      {"   ", "markdown", "Untitled.md", "导出为 Markdown"},
      {"报告.", "html", "报告.html", "导出为 HTML"},
      {"a.MD", "html", "a.MD.html", "导出为 HTML"},
  };
  for (const Case& c : cases) {
    shell_.dialog_requests.clear();
    testing::Answer answer =
        call("export_markdown_file",
             {{"filename", c.filename}, {"markdown", "x"}, {"format", c.format}});
    EXPECT_TRUE(answer.ok && answer.value.is_null()) << c.filename << answer.error;
    ASSERT_EQ(shell_.dialog_requests.size(), 1u);
    EXPECT_EQ(offered_names().front(), c.offered) << c.filename;
    EXPECT_EQ(shell_.dialog_requests.front().title, c.title);
  }
  EXPECT_TRUE(fs::is_empty(out_.path()));
}

TEST_F(ExportDialogsTest, WritesPagesAndMarkdownToTheChosenPath) {
  std::string id = page("周报", "Hello <b>world</b>");
  shell_.dialog_answers = {(out_ / "a").string(), " \"" + (out_ / "b.html").string() + "\" "};
  EXPECT_EQ(ok("export_page_file", {{"pageId", id}, {"format", "md"}}), (out_ / "a.md").string());
  EXPECT_TRUE(read_text(out_ / "a.md").starts_with("# ")) << read_text(out_ / "a.md");
  EXPECT_NE(read_text(out_ / "a.md").find("周报"), std::string::npos);
  EXPECT_EQ(ok("export_markdown_file",
               {{"filename", "t.md"}, {"markdown", "# T\n\n*x*"}, {"format", "html"}}),
            (out_ / "b.html").string());
  std::string html = read_text(out_ / "b.html");
  EXPECT_NE(html.find("<title>t</title>"), std::string::npos);
  EXPECT_NE(html.find("<p><em>x</em></p>\n</main>"), std::string::npos);
  EXPECT_EQ(offered_names(), (std::vector<std::string>{"周报.md", "t.html"}));
  EXPECT_EQ(call("export_page_file", {{"pageId", "none"}, {"format", "md"}}).error,
            "Not found: Page not found: none");
}

TEST_F(ExportDialogsTest, AnswersHtmlDocumentsWithoutADialog) {
  std::string id = page("A & B", "text");
  Json page_html = ok("export_page_html", {{"pageId", id}});
  EXPECT_EQ(page_html["filename"], "A & B");
  EXPECT_NE(page_html["html"].get<std::string>().find("<title>A &amp; B</title>"),
            std::string::npos);
  Json markdown_html = ok("export_markdown_html", {{"filename", "a.md"}, {"markdown", ""}});
  EXPECT_EQ(markdown_html["filename"], "a");
  EXPECT_NE(markdown_html["html"].get<std::string>().find("<main>\n</main>"), std::string::npos);
  EXPECT_TRUE(shell_.dialog_requests.empty());
}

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
  EXPECT_EQ(files_in(out_.path()), (std::vector<std::string>{"keep.html", "taken.md"}));
  EXPECT_EQ(read_text(existing), "old");
}

TEST_F(ExportDialogsTest, WritesLatexWithItsImageFolderBesideTheChosenFile) {
  fs::path png = out_ / "dot.png";
  testing::write_text(png, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0'));
  const std::string markdown = "# T\n\n![a](" + png.string() + ")\n\n![b](missing.png)\n";
  fs::path docs = out_ / "docs";
  fs::create_directory(docs);
  shell_.dialog_answers = {std::nullopt, (docs / "论文").string()};
  Json args = {{"filename", "论文.md"}, {"markdown", markdown}, {"format", "latex"}};

  EXPECT_TRUE(ok("export_markdown_file", args).is_null());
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

TEST_F(ExportDialogsTest, ALatexImageFolderThatCannotBeMadeFailsAfterTheSource) {
  fs::path png = out_ / "dot.png";
  testing::write_text(png, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0'));
  testing::write_text(out_ / "blocked_images", "");
  shell_.dialog_answers = {(out_ / "blocked.tex").string()};
  testing::Answer answer =
      call("export_markdown_file",
           {{"filename", "b"}, {"markdown", "![a](" + png.string() + ")"}, {"format", "latex"}});
  EXPECT_TRUE(answer.error.starts_with("保存图片失败：")) << answer.error;
  EXPECT_TRUE(fs::exists(out_ / "blocked.tex"));
}

TEST_F(ExportDialogsTest, WritesWordEpubAndOpmlFiles) {
  shell_.dialog_answers = {(out_ / "a").string(), (out_ / "b.EPUB").string(),
                           (out_ / "c.opml").string()};
  for (const char* format : {"docx", "epub", "opml"}) {
    testing::Answer answer =
        call("export_markdown_file",
             {{"filename", "周报.md"}, {"markdown", "# 周报\n\n## A\n\ntext"}, {"format", format}});
    ASSERT_TRUE(answer.ok) << format << answer.error;
  }
  EXPECT_EQ(offered_names(), (std::vector<std::string>{"周报.docx", "周报.epub", "周报.opml"}));
  EXPECT_TRUE(read_text(out_ / "a.docx").starts_with("PK"));
  EXPECT_TRUE(read_text(out_ / "b.EPUB").starts_with("PK"));
  EXPECT_NE(read_text(out_ / "c.opml").find("<outline text=\"A\">"), std::string::npos);
  EXPECT_EQ(shell_.dialog_requests[1].filters.at(0).name, "EPUB 电子书");
}

}  // namespace
}  // namespace quirlo
