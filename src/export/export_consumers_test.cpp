// What the writers make, opened by real readers: the EPUB checker, xmllint, LibreOffice, pandoc
// and XeLaTeX. Each case is a test of its own so that the slow readers run side by side.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "export/export.h"
#include "export/export_test_support.h"
#include "support/temp_dir.h"
#include "util/program.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A guard against a hang only: the readers (a JVM, LibreOffice) run side by side and take
// minutes on a loaded machine.
constexpr auto kReaderGuard = 400s;

// The parameter is a fixture's name without ".md" and also serves as the document title. Each test
// has its own output folder, so tests that run at the same time do not overwrite each other's
// files.
class ExportConsumerTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { testing::enter_export_testdata(); }
  std::string markdown() const { return testing::read_fixture(GetParam() + ".md"); }

  // The name may contain folders, such as "parts/word/document.xml", so the parents are made
  // first. The stream is a temporary that closes at the end of its statement, so the file is
  // complete before a reader opens it.
  fs::path save(const std::string& name, const std::string& bytes) {
    fs::path path = out_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Checks that the program started and ended in time. The exit code is left to the caller, which
  // knows what output to show with it.
  ProgramResult run(const std::vector<std::string>& argv, std::vector<std::string> env = {}) {
    Result<ProgramResult> result = run_program(argv, kReaderGuard, kMaxProgramOutput, env);
    EXPECT_TRUE(result.ok()) << argv[0] << " did not start";
    // The expectation above does not end the test, so an empty result is returned rather than
    // reading a value that is not there.
    if (!result.ok()) return {};
    EXPECT_FALSE(result->timed_out) << argv[0];
    return *result;
  }

  void expect_well_formed(const fs::path& file) {
    // With --noout the file is parsed but not printed, so the errors hold just the complaints.
    ProgramResult lint = run({"xmllint", "--noout", file.string()});
    EXPECT_EQ(lint.exit_code, 0) << file << "\n" << lint.errors;
  }

  testing::TempDir out_;
};

TEST_P(ExportConsumerTest, EpubCheckerReportsNothing) {
  fs::path book = save("book.epub", markdown_to_epub(GetParam(), markdown()).value());
  ProgramResult check = run({"java", "-jar", "/usr/share/java/epubcheck.jar", book.string()});
  EXPECT_EQ(check.exit_code, 0) << check.output << check.errors;
  // The EPUB checker exits with 0 for a book that has warnings alone, so its closing message is
  // checked too.
  EXPECT_NE(check.output.find("No errors or warnings detected"), std::string::npos)
      << check.output << check.errors;
}

TEST_P(ExportConsumerTest, DocxPartsAreWellFormedAndPandocReadsThemBack) {
  std::string docx = markdown_to_docx(GetParam(), markdown()).value();
  for (const testing::ZipEntry& entry : testing::read_zip(docx)) {
    // Relationship parts are XML as well; media parts are passed over.
    if (entry.name.ends_with(".xml") || entry.name.ends_with(".rels"))
      expect_well_formed(save("parts/" + entry.name, entry.bytes));
  }
  fs::path file = save("doc.docx", docx);
  ProgramResult pandoc = run({"pandoc", "-f", "docx", "-t", "markdown", file.string()});
  // The searches below mean nothing without pandoc's output, so a failure ends the test here.
  ASSERT_EQ(pandoc.exit_code, 0) << pandoc.errors;
  if (GetParam() == "every-construct") {
    // These are pandoc's Markdown spellings. "3\\. third" and the literal bullets show that list
    // markers are plain text in the document, since pandoc escapes a number that would otherwise
    // start a list.
    for (const char* expected :
         {"## Lists 列表", "### Level four", "• bullet one", "• nested bullet", "3\\. third",
          "☑ done task", "[[link]{.underline}](https://example.com/a?b=1&c=2)", "const a = 1 \\< 2",
          "**Left**", "![照片](media/image2.jpeg)"}) {
      EXPECT_NE(pandoc.output.find(expected), std::string::npos) << expected << "\n"
                                                                 << pandoc.output;
    }
    // A line of dashes indented by two spaces is how pandoc draws a table's rule.
    EXPECT_NE(pandoc.output.find("  -----------------------"), std::string::npos) << "a table\n"
                                                                                  << pandoc.output;
  } else if (GetParam() == "hostile") {
    EXPECT_NE(pandoc.output.find("done & dusted"), std::string::npos) << pandoc.output;
  }
}

TEST_P(ExportConsumerTest, LibreOfficeTurnsDocxIntoPdfWithTextAndImages) {
  fs::path file = save("doc.docx", markdown_to_docx(GetParam(), markdown()).value());
  // LibreOffice locks its user profile to one instance, so each test gets a profile of its own and
  // can run beside the others.
  fs::path home = out_ / "home";
  fs::create_directories(home);
  ProgramResult convert =
      run({"soffice", "-env:UserInstallation=file://" + (home / "profile").string(), "--headless",
           "--convert-to", "pdf", "--outdir", out_.path().string(), file.string()},
          {"HOME=" + home.string()});
  ASSERT_EQ(convert.exit_code, 0) << convert.output << convert.errors;
  // The converter names its output after the input, so doc.docx gives doc.pdf.
  fs::path pdf = out_ / "doc.pdf";
  // An exit code of 0 does not prove that a PDF was written.
  ASSERT_TRUE(fs::exists(pdf)) << convert.output << convert.errors;
  // The "-" sends the text to standard output, where the searches below read it.
  ProgramResult text = run({"pdftotext", pdf.string(), "-"});
  // The list starts with two header lines, followed by one line per image, so 2 + 4 line ends
  // below stand for at least four images.
  ProgramResult images = run({"pdfimages", "-list", pdf.string()});
  if (GetParam() == "every-construct") {
    EXPECT_NE(text.output.find("周报 Weekly"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("nested bullet"), std::string::npos) << text.output;
    // dot.png three times (twice in the text, once in the table), the JPEG, the GIF twice.
    EXPECT_GE(std::count(images.output.begin(), images.output.end(), '\n'), 2 + 4) << images.output;
  } else if (GetParam() == "hostile") {
    EXPECT_NE(text.output.find("done & dusted"), std::string::npos) << text.output;
  }
}

TEST_P(ExportConsumerTest, OpmlIsWellFormed) {
  expect_well_formed(save("outline.opml", markdown_to_opml(GetParam(), markdown())));
}

TEST_P(ExportConsumerTest, XelatexCompilesTheSource) {
  // The image folder is relative, and the images are saved under the output folder to match the
  // paths in the source.
  LatexExport latex = markdown_to_latex(GetParam(), markdown(), "doc_images");
  fs::path tex = save("doc.tex", latex.text);
  for (const LatexImage& image : latex.images) save(image.relative_path, image.bytes);
  // Nonstop mode with halt-on-error makes a bad source fail instead of waiting for input. Shell
  // commands are off, and openout_any=p limits where TeX may write. TEXINPUTS searches the output
  // folder with its subfolders, and the colon at its end keeps the standard paths.
  ProgramResult compile =
      run({"xelatex", "-no-shell-escape", "-halt-on-error", "-interaction=nonstopmode",
           "-output-directory=" + out_.path().string(), tex.string()},
          {"HOME=" + out_.path().string(), "openout_any=p",
           "TEXINPUTS=" + out_.path().string() + "//:"});
  // Shows the last 3000 bytes, where the fatal error stands: 5000 bytes are cut at 2000. The test
  // on the size keeps the unsigned subtraction from wrapping for short output.
  EXPECT_EQ(compile.exit_code, 0) << compile.output.substr(
      compile.output.size() > 3000 ? compile.output.size() - 3000 : 0);
  EXPECT_TRUE(fs::exists(out_ / "doc.pdf"));
}

// The number an XPath expression gives for the file; names are matched by local name so that
// HTML, XHTML and WordprocessingML read alike.
std::string xpath_number(const fs::path& file, const std::string& expression, bool html) {
  std::vector<std::string> argv = {"xmllint", "--xpath", expression, file.string()};
  // The option goes right after the program name and chooses the HTML parser, as the page need not
  // be well-formed XML.
  if (html) argv.insert(argv.begin() + 1, "--html");
  Result<ProgramResult> result = run_program(argv, kReaderGuard, kMaxProgramOutput, {});
  // The message stands in for the number, so the caller's comparison fails and prints the cause.
  return result.ok() ? std::string(trim_white_space(result->output)) : "xmllint did not start";
}

// A plain "//li" would find nothing in XHTML, whose elements are in a namespace.
std::string element(const std::string& name) { return "*[local-name()='" + name + "']"; }

// A page's Markdown puts no blank line after a list item: the paragraph, table, quote and code
// that follow stay blocks of their own in every format.
TEST(ExportBlocksAfterListsTest, EveryFormatKeepsEachBlockOutOfTheList) {
  testing::enter_export_testdata();
  testing::TempDir out;
  const std::string markdown = testing::read_fixture("after-lists.md");
  const std::string item = "//" + element("li");
  // The count is text because it is compared with what xmllint prints.
  struct Check {
    std::string expression;
    std::string count;
  };
  // Run on both the HTML page and the EPUB chapter. A list item may hold no block and no text of a
  // later block; a "|" in it would betray a table row read as text. The paragraph check compares
  // whole contents, so a paragraph merged with its neighbour does not count.
  const std::vector<Check> markup_checks = {
      {"count(" + item + ")", "5"},
      {"count(" + item + "[" + element("p") + " or " + element("table") + " or " +
           element("blockquote") + " or " + element("pre") +
           " or contains(., '|') or contains(., "
           "'段落') or contains(., 'const')])",
       "0"},
      {"count(//" + element("p") + "[. = '段落紧跟列表。' or . = '结尾段落。'])", "2"},
      {"count(//" + element("table") + "//" + element("td") + ")", "2"},
      {"count(//" + element("blockquote") + ")", "1"},
      {"count(//" + element("pre") + ")", "1"},
  };
  auto save = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(out / name, std::ios::binary) << bytes;
    return out / name;
  };
  fs::path html = save("page.html", markdown_to_html_document("after-lists", markdown));
  auto epub = testing::read_zip(markdown_to_epub("after-lists", markdown).value());
  fs::path xhtml = save("chapter.xhtml", testing::zip_entry(epub, "OEBPS/chapter.xhtml").bytes);
  for (const Check& check : markup_checks) {
    EXPECT_EQ(xpath_number(html, check.expression, true), check.count)
        << "HTML " << check.expression;
    EXPECT_EQ(xpath_number(xhtml, check.expression, false), check.count)
        << "XHTML " << check.expression;
  }

  auto docx = testing::read_zip(markdown_to_docx("after-lists", markdown).value());
  fs::path document = save("document.xml", testing::zip_entry(docx, "word/document.xml").bytes);
  // Takes direct children of the body, which leaves out paragraphs inside table cells.
  const std::string paragraph = "//" + element("body") + "/" + element("p");
  // A paragraph counts as a list item if it has Word numbering or starts with a typed marker.
  const std::string in_list = "[.//" + element("numPr") +
                              " or starts-with(., '•') or "
                              "starts-with(., '1.') or starts-with(., '☐')]";
  // Header and body cells are the same element in Word, so the table counts 4 cells here against 2
  // td elements in the markup.
  for (const Check& check : std::vector<Check>{
           {"count(" + paragraph + in_list + ")", "5"},
           {"count(" + paragraph + in_list +
                "[contains(., '段落') or contains(., '|') or "
                "contains(., '引用') or contains(., 'const')])",
            "0"},
           {"count(" + paragraph + "[. = '段落紧跟列表。' or . = '结尾段落。'])", "2"},
           {"count(//" + element("tbl") + "//" + element("tc") + ")", "4"},
       }) {
    EXPECT_EQ(xpath_number(document, check.expression, false), check.count)
        << "DOCX " << check.expression;
  }

  fs::path opml = save("outline.opml", markdown_to_opml("after-lists", markdown));
  // Blocks after the list must not become children of its item.
  EXPECT_EQ(xpath_number(opml, "count(//outline[@text = '项目一']/outline)", false), "0");
  EXPECT_EQ(xpath_number(opml, "count(//outline[@text = '段落紧跟列表。'])", false), "1");
  EXPECT_EQ(xpath_number(opml, "count(//outline[contains(@text, '|')])", false), "2")
      << "the table's two rows";

  // LaTeX: environments balanced, and no paragraph, table, quote or code inside a list.
  std::string tex = markdown_to_latex("after-lists", markdown, "img").text;
  // The stack of environments open at the current match, innermost last.
  std::vector<std::string> open;
  // A begin or end fills groups 1 and 2. The other alternatives are marker texts from the blocks
  // after the lists; they leave group 1 unmatched and so reach the last branch.
  std::regex environment(R"(\\(begin|end)\{(\w+)\}|段落紧跟列表|结尾段落|列 1|引用紧跟列表)");
  // The default-made iterator is the end mark. The matches point into tex, which must stay
  // unchanged during the loop.
  for (std::sregex_iterator it(tex.begin(), tex.end(), environment), end; it != end; ++it) {
    const std::smatch& match = *it;
    if (match[1] == "begin") {
      // Looks at the innermost environment alone, while the marker texts below are tested against
      // the whole stack.
      const bool in_list =
          !open.empty() && (open.back() == "itemize" || open.back() == "enumerate");
      EXPECT_FALSE(in_list &&
                   (match[2] == "longtable" || match[2] == "quote" || match[2] == "lstlisting"))
          << match[2] << " inside " << open.back();
      open.push_back(match[2]);
    } else if (match[1] == "end") {
      // Must end the test, because back() on an empty vector is undefined.
      ASSERT_FALSE(open.empty()) << "\\end{" << match[2] << "} unopened\n" << tex;
      EXPECT_EQ(open.back(), match[2]) << tex;
      open.pop_back();
    } else {
      EXPECT_TRUE(std::find(open.begin(), open.end(), "itemize") == open.end() &&
                  std::find(open.begin(), open.end(), "enumerate") == open.end())
          << match.str() << " inside a list\n"
          << tex;
    }
  }
  // Anything left here was opened and not closed.
  EXPECT_EQ(open, std::vector<std::string>{}) << tex;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExportConsumerTest,
                         ::testing::ValuesIn(testing::kExportDocuments), [](const auto& info) {
                           // GoogleTest allows no hyphen in a test name, so "every-construct" runs
                           // as "everyconstruct". Fixture names must still differ without their
                           // hyphens.
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace quirlo
