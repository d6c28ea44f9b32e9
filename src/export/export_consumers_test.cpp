// What the writers make, opened by real readers: the EPUB checker, xmllint, LibreOffice, pandoc
// and XeLaTeX. Each case is a test of its own so that the slow readers run side by side.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export/export.h"
#include "export/export_test_support.h"
#include "support/temp_dir.h"
#include "util/program.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ExportConsumerTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { testing::enter_export_testdata(); }
  std::string markdown() const { return testing::read_fixture(GetParam() + ".md"); }

  fs::path save(const std::string& name, const std::string& bytes) {
    fs::path path = out_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  ProgramResult run(const std::vector<std::string>& argv, std::vector<std::string> env = {}) {
    Result<ProgramResult> result = run_program(argv, 100s, kMaxProgramOutput, env);
    EXPECT_TRUE(result.ok()) << argv[0] << " did not start";
    if (!result.ok()) return {};
    EXPECT_FALSE(result->timed_out) << argv[0];
    return *result;
  }

  void expect_well_formed(const fs::path& file) {
    ProgramResult lint = run({"xmllint", "--noout", file.string()});
    EXPECT_EQ(lint.exit_code, 0) << file << "\n" << lint.errors;
  }

  testing::TempDir out_;
};

TEST_P(ExportConsumerTest, EpubCheckerReportsNothing) {
  fs::path book = save("book.epub", markdown_to_epub(GetParam(), markdown()).value());
  ProgramResult check = run({"java", "-jar", "/usr/share/java/epubcheck.jar", book.string()});
  EXPECT_EQ(check.exit_code, 0) << check.output << check.errors;
  EXPECT_NE(check.output.find("No errors or warnings detected"), std::string::npos)
      << check.output << check.errors;
}

TEST_P(ExportConsumerTest, DocxPartsAreWellFormedAndPandocReadsThemBack) {
  std::string docx = markdown_to_docx(GetParam(), markdown()).value();
  for (const testing::ZipEntry& entry : testing::read_zip(docx)) {
    if (entry.name.ends_with(".xml") || entry.name.ends_with(".rels"))
      expect_well_formed(save("parts/" + entry.name, entry.bytes));
  }
  fs::path file = save("doc.docx", docx);
  ProgramResult pandoc = run({"pandoc", "-f", "docx", "-t", "markdown", file.string()});
  ASSERT_EQ(pandoc.exit_code, 0) << pandoc.errors;
  if (GetParam() == "every-construct") {
    for (const char* expected :
         {"## Lists 列表", "### Level four", "• bullet one", "• nested bullet", "3\\. third",
          "☑ done task", "[[link]{.underline}](https://example.com/a?b=1&c=2)", "const a = 1 \\< 2",
          "**Left**", "![照片](media/image2.jpeg)"}) {
      EXPECT_NE(pandoc.output.find(expected), std::string::npos) << expected << "\n"
                                                                 << pandoc.output;
    }
    EXPECT_NE(pandoc.output.find("  -----------------------"), std::string::npos) << "a table\n"
                                                                                  << pandoc.output;
  } else {
    EXPECT_NE(pandoc.output.find("done & dusted"), std::string::npos) << pandoc.output;
  }
}

TEST_P(ExportConsumerTest, LibreOfficeTurnsDocxIntoPdfWithTextAndImages) {
  fs::path file = save("doc.docx", markdown_to_docx(GetParam(), markdown()).value());
  fs::path home = out_ / "home";
  fs::create_directories(home);
  ProgramResult convert =
      run({"soffice", "-env:UserInstallation=file://" + (home / "profile").string(), "--headless",
           "--convert-to", "pdf", "--outdir", out_.path().string(), file.string()},
          {"HOME=" + home.string()});
  ASSERT_EQ(convert.exit_code, 0) << convert.output << convert.errors;
  fs::path pdf = out_ / "doc.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << convert.output << convert.errors;
  ProgramResult text = run({"pdftotext", pdf.string(), "-"});
  ProgramResult images = run({"pdfimages", "-list", pdf.string()});
  if (GetParam() == "every-construct") {
    EXPECT_NE(text.output.find("周报 Weekly"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("nested bullet"), std::string::npos) << text.output;
    // dot.png three times (twice in the text, once in the table), the JPEG, the GIF twice.
    EXPECT_GE(std::count(images.output.begin(), images.output.end(), '\n'), 2 + 4) << images.output;
  } else {
    EXPECT_NE(text.output.find("done & dusted"), std::string::npos) << text.output;
  }
}

TEST_P(ExportConsumerTest, OpmlIsWellFormed) {
  expect_well_formed(save("outline.opml", markdown_to_opml(GetParam(), markdown())));
}

TEST_P(ExportConsumerTest, XelatexCompilesTheSource) {
  LatexExport latex = markdown_to_latex(GetParam(), markdown(), "doc_images");
  fs::path tex = save("doc.tex", latex.text);
  for (const LatexImage& image : latex.images) save(image.relative_path, image.bytes);
  ProgramResult compile =
      run({"xelatex", "-no-shell-escape", "-halt-on-error", "-interaction=nonstopmode",
           "-output-directory=" + out_.path().string(), tex.string()},
          {"HOME=" + out_.path().string(), "openout_any=p",
           "TEXINPUTS=" + out_.path().string() + "//:"});
  EXPECT_EQ(compile.exit_code, 0) << compile.output.substr(
      compile.output.size() > 3000 ? compile.output.size() - 3000 : 0);
  EXPECT_TRUE(fs::exists(out_ / "doc.pdf"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExportConsumerTest,
                         ::testing::ValuesIn(testing::kExportDocuments), [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace quirlo
