// Pages exported through the export commands and read back from the files they write.
#include <gtest/gtest.h>

#include "commands/export_commands.h"
#include "export/export_test_support.h"
#include "markdown/markdown.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"
#include "util/program.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

class PageExportTest : public ::testing::Test {
 protected:
  PageExportTest()
      : harness_([this](Dispatcher& dispatcher, WorkspaceHooks&) {
          register_export_commands(dispatcher, harness_.states(),
                                   [this](const SaveDialogSpec& spec) {
                                     return Result<std::optional<std::string>>(
                                         (out_ / ("page." + spec.extension)).string());
                                   });
        }) {}

  // The file the page's export in `format` wrote, or the entry `part` of its package.
  std::string exported(const std::string& page, const std::string& format,
                       const std::string& extension, const std::string& part) {
    testing::Answer answer =
        harness_.call("export_page_file", {{"pageId", page}, {"format", format}});
    EXPECT_TRUE(answer.ok) << format << ": " << answer.error;
    const std::string bytes = testing::read_text(out_ / ("page." + extension));
    if (part.empty()) return bytes;
    return testing::zip_entry(testing::read_zip(bytes), part).bytes;
  }

  testing::TempDir out_;
  testing::CommandHarness harness_;
};

// What the editor shows reaches every document as text: a page link as its label, typed text
// that looks like a tag as that text, in the title too.
TEST_F(PageExportTest, DocumentsShowLinksAsLabelsAndTypedTagsAsText) {
  testing::TestWorkspace& ws = harness_.workspace();
  const std::string target = ws.add_page("目标页");
  const std::string page = ws.add_page("Box<T> 与 Rc<T>");
  ws.add_block(page, "paragraph",
               "见 <a href=\"#\" data-page-id=\"" + target +
                   "\" data-wiki-target=\"目标页\" data-wiki-heading=\"第一节\" "
                   "class=\"nb-wiki-link\">🎯 标签</a> 与 <a href=\"#\" data-page-id=\"" +
                   target + "\" class=\"nb-wiki-link\">📄 目标页</a>",
               "");
  ws.add_block(page, "paragraph",
               "List&lt;String&gt; 和 Option&lt;T&gt; 与 &lt;b&gt;粗&lt;/b&gt;，a &amp;lt; b", "",
               "{}", 1);
  ws.add_block(page, "table", "", "", R"({"headers":["类型"],"rows":[["Vec&lt;u8&gt;"]]})", 2);

  // Each phrase as the format writes text: escaped in markup, as typed in TeX.
  const std::vector<std::string> phrases = {"标签",      "目标页",         "List<String>",
                                            "Option<T>", "<b>粗</b>",      "a &lt; b",
                                            "Vec<u8>",   "Box<T> 与 Rc<T>"};
  struct Case {
    const char* format;
    const char* extension;
    const char* part;
    bool markup;
  };
  const Case cases[] = {
      {"html", "html", "", true},
      {"epub", "epub", "OEBPS/chapter.xhtml", true},
      {"docx", "docx", "word/document.xml", true},
      {"opml", "opml", "", true},
      {"latex", "tex", "", false},
  };
  for (const Case& c : cases) {
    const std::string text = exported(page, c.format, c.extension, c.part);
    for (std::string phrase : phrases) {
      if (c.markup) {
        phrase = escape_html_text(phrase);
      } else if (phrase == "a &lt; b") {
        phrase = "a \\&lt; b";
      }
      EXPECT_NE(text.find(phrase), std::string::npos) << c.format << ": " << phrase << "\n" << text;
    }
    EXPECT_EQ(text.find("[["), std::string::npos) << c.format << "\n" << text;
    EXPECT_EQ(text.find("第一节"), std::string::npos) << c.format << "\n" << text;
  }
}

// A document's title is the page's title as typed; only the name of the file is cleaned.
TEST_F(PageExportTest, DocumentTitlesAreThePageTitle) {
  testing::TestWorkspace& ws = harness_.workspace();
  const std::string page = ws.add_page("Box<T> 与 Rc<T>");
  ws.add_block(page, "paragraph", "正文", "正文");
  const std::string title = escape_html_text("Box<T> 与 Rc<T>");

  EXPECT_NE(exported(page, "html", "html", "").find("<title>" + title + "</title>"),
            std::string::npos);
  EXPECT_NE(exported(page, "docx", "docx", "docProps/core.xml")
                .find("<dc:title>" + title + "</dc:title>"),
            std::string::npos);
  testing::Answer answer = harness_.call("export_page_html", {{"pageId", page}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value["filename"], "Box_T_ 与 Rc_T_");
  EXPECT_NE(answer.value["html"].get<std::string>().find("<title>" + title + "</title>"),
            std::string::npos);
}

// The Markdown export writes typed text that looks like a tag so that a CommonMark reader and
// this program's reader both read it as typed.
TEST_F(PageExportTest, MarkdownKeepsTypedTagsAsText) {
  testing::TestWorkspace& ws = harness_.workspace();
  const std::string page = ws.add_page("Box<T> 与 Rc<T>");
  ws.add_block(page, "paragraph", "List&lt;String&gt; 与 a &amp;lt; b &amp; &lt;!-- c", "");
  ws.add_block(page, "table", "", "", R"({"headers":["类型"],"rows":[["Vec&lt;u8&gt;"]]})", 1);
  const std::string markdown = exported(page, "md", "md", "");

  Result<ProgramResult> html = run_program(
      {"cmark-gfm", "-e", "table", (out_ / "page.md").string()}, std::chrono::seconds(60));
  ASSERT_TRUE(html.ok() && html->exit_code == 0) << markdown;
  for (const char* shown :
       {"Box&lt;T&gt; 与 Rc&lt;T&gt;</h1>", "List&lt;String&gt; 与 a &amp;lt; b &amp; &lt;!-- c",
        "<td>Vec&lt;u8&gt;</td>"}) {
    EXPECT_NE(html->output.find(shown), std::string::npos) << shown << "\n" << html->output;
  }
  std::vector<ParsedBlock> blocks = markdown_to_blocks(markdown);
  ASSERT_EQ(blocks.size(), 3u) << markdown;
  EXPECT_EQ(blocks[0].plain_text, "📄 Box<T> 与 Rc<T>");
  EXPECT_EQ(blocks[1].content, "List&lt;String&gt; 与 a &amp;lt; b &amp; &lt;!-- c");
  EXPECT_EQ(blocks[2].props.rows(), (std::vector<std::vector<std::string>>{{"Vec&lt;u8&gt;"}}));
}

// A code span keeps the spaces at its edges in the Markdown file and in every document.
TEST_F(PageExportTest, CodeSpansKeepTheirEdgeSpaces) {
  testing::TestWorkspace& ws = harness_.workspace();
  const std::string page = ws.add_page("Hosting");
  ws.add_block(page, "paragraph",
               "first <code>hosting</code> then <code> and then called </code> last", "");
  EXPECT_NE(exported(page, "md", "md", "").find("`hosting` then ` and then called ` last"),
            std::string::npos);
  for (const char* format : {"html", "epub"}) {
    const std::string part = std::string(format) == "epub" ? "OEBPS/chapter.xhtml" : "";
    EXPECT_NE(exported(page, format, format, part).find("<code> and then called </code>"),
              std::string::npos)
        << format;
  }
  EXPECT_NE(exported(page, "docx", "docx", "word/document.xml")
                .find("<w:t xml:space=\"preserve\"> and then called </w:t>"),
            std::string::npos);
}

}  // namespace
}  // namespace quirlo
